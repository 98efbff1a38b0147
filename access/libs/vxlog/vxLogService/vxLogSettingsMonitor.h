// The settings monitor of the log service: applies level and size requests that
// unprivileged processes leave in the registry.
#pragma once

bool StartSettingsMonitor();
void StopSettingsMonitor();
