/*
 * Converts in two passes, measuring first and then filling a buffer of that size; a failure in
 * either leaves no buffer, which c_str() shows as empty.
 */
#include "access/installer/service/setupLogText.h"

SetupLogText::SetupLogText(const wchar_t* text)
{
    if (!text || !*text)
        return;
    int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return;
    buffer_.reset(LocalAlloc(LPTR, static_cast<SIZE_T>(size)));
    if (!buffer_)
        return;
    if (WideCharToMultiByte(CP_ACP, 0, text, -1, static_cast<char*>(buffer_.get()), size, nullptr, nullptr) <= 0)
        buffer_.reset();
}
