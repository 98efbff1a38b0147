/*
 * Defines the shared plug-in state, zeroed so both stack tops start unset.
 */
#include "access/installer/client/pluginState.h"

PluginState g_plugin = {};
