#include "fuzz/support/fuzzSupport.h"
#include "access/libs/vxlog/vxLogService/vxLogPathText.h"

namespace {

FuzzCodePage g_codePage = FuzzCodePage::Western1252;

} // namespace

void SetFuzzCodePage(FuzzCodePage page) { g_codePage = page; }

FuzzCodePage PickFuzzCodePage(uint8_t byte)
{
    switch (byte % 3) {
    case 1: return FuzzCodePage::Japanese932;
    case 2: return FuzzCodePage::Chinese936;
    default: return FuzzCodePage::Western1252;
    }
}

bool FuzzIsLeadByte(unsigned char byte)
{
    switch (g_codePage) {
    case FuzzCodePage::Japanese932: return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case FuzzCodePage::Chinese936: return byte >= 0x81 && byte <= 0xFE;
    default: return false;
    }
}

// The path texts' one fact about the code page: here from the model above, in the
// product from the system.
bool VXLogIsLeadByte(unsigned char byte) { return FuzzIsLeadByte(byte); }
