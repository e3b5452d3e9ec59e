// The interface's own address space in the native window: herald://app/...
// serves the embedded interface files straight from memory, so the window
// needs no network port.
#pragma once

#include <functional>
#include <string_view>

#include "shell/assets.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace herald::shell::gtk {

inline constexpr const char* kAppScheme = "herald";
inline constexpr const char* kAppHost = "app";
inline constexpr const char* kAppURL = "herald://app/";

// Finds the file for a path ("/" for the page); the files must outlive the
// web context.
using AssetLookup = std::function<const Asset*(std::string_view path)>;

// Registers the scheme on `context` as a secure origin. Unknown hosts and
// paths fail as "not found".
void RegisterAppScheme(WebKitWebContext* context, AssetLookup lookup);

// Whether `uri` is an address of the interface (herald://app/...).
bool IsAppURI(std::string_view uri);

}  // namespace herald::shell::gtk
