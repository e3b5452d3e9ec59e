// The operations the interface may call, registered once by name.
#pragma once

#include "app/app.h"
#include "bridge/binding_table.h"

namespace herald::app {

// Registers every bound operation of `app` in `table`. `app` must outlive it.
void RegisterBindings(App& app, bridge::BindingTable& table);

}  // namespace herald::app
