// The service-mode thread that applies level and size requests left by unprivileged
// processes under "SOFTWARE\Vorla Zidade\SharedLoggingConfig".
#pragma once

// True when the monitor runs or already ran in this process.
bool StartSettingsMonitor();
// Ends the thread (stop event, at most 700 ms, then terminated) and releases everything.
// Safe to call when the monitor never started.
void StopSettingsMonitor();
