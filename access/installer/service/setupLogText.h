// A UTF-16 text shown in a log line as 8-bit text of the system's ANSI code page.
#pragma once
#include <windows.h>
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"

class SetupLogText {
public:
    explicit SetupLogText(const wchar_t* text);
    SetupLogText(const SetupLogText&) = delete;
    SetupLogText& operator=(const SetupLogText&) = delete;
    // Never null; empty when the text is absent or cannot be converted.
    const char* c_str() const { return buffer_ ? static_cast<const char*>(buffer_.get()) : ""; }

private:
    gbx::UniqueLocal buffer_;
};
