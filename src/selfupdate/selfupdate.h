// Self-update of the launcher. Read this first: it gathers the module's
// public parts.
//
//   errors.h     the error kinds and UserMessage
//   addresses.h  MetadataURL, the pinned release location, HERALD_LATEST_URL
//   latest.h     the latest-release document and Validate
//   check.h      Checker, Check and its Result
//   applier.h    Applier, Stage, Apply, CleanupOld, NewProductionApplier
//   restart.h    the hand-off between the updating launcher and the new build
#pragma once

#include "selfupdate/addresses.h"
#include "selfupdate/applier.h"
#include "selfupdate/check.h"
#include "selfupdate/errors.h"
#include "selfupdate/latest.h"
#include "selfupdate/restart.h"
