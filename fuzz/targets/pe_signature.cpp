// The PE file whose signature is checked before a program is started from a folder the
// user can write to: the certificate table's first entry, found through offsets that the
// file itself holds. Where the search says the signed data lies, a WIN_CERTIFICATE of
// type PKCS #7 signed data that the security directory points at must begin, and the
// data must be whole within the file.
//
// Input: the file.
#include "access/libs/vxaccess/win/verifyCertificateTable.h"
#include "fuzz/support/fuzzSupport.h"
#include <memory>

namespace {

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > UINT32_MAX)
        return 0;
    // The file exactly as long as it is.
    std::unique_ptr<uint8_t[]> file(new uint8_t[size ? size : 1]);
    memcpy(file.get(), data, size);
    const uint32_t length = static_cast<uint32_t>(size);
    // As the product's reader: exactly `count` bytes at `at`, else "not found" (the file
    // ends first).
    auto readAt = [&](uint32_t at, void* into, uint32_t count) -> uint32_t {
        if (at > length || count > length - at)
            return kPeNotFound;
        memcpy(into, file.get() + at, count);
        return kPeReadComplete;
    };
    uint32_t offset = 0xFFFFFFFF, signature = 0xFFFFFFFF;
    uint32_t result = LocateEmbeddedSignature(readAt, &offset, &signature);
    FUZZ_RULE(result == kPeReadComplete || result == kPeNotFound, "result %u", result);
    if (result != kPeReadComplete) {
        FUZZ_RULE(offset == 0 && signature == 0, "nothing found, yet %u bytes at %u", signature, offset);
        return 0;
    }
    FUZZ_RULE(signature > 0 && signature <= pe::kMaxSignatureBytes - pe::kCertificateHeaderSize,
              "%u bytes of signed data", signature);
    FUZZ_RULE(offset >= pe::kCertificateHeaderSize && offset - pe::kCertificateHeaderSize <= UINT32_MAX - signature - 8,
              "signed data at %u, %u bytes", offset, signature);
    // The headers, read again here: the directory points at the entry before the data.
    FUZZ_RULE(size >= 64 && Le16(file.get()) == 0x5A4D, "no DOS header");
    uint32_t nt = Le32(file.get() + 0x3C);
    FUZZ_RULE(nt < length && length - nt >= 26 && Le32(file.get() + nt) == 0x00004550, "no NT headers at %u", nt);
    uint16_t magic = Le16(file.get() + nt + 24);
    FUZZ_RULE(magic == 0x10B || magic == 0x20B, "optional header magic %04x", magic);
    uint32_t directory = nt + 24 + (magic == 0x10B ? 96 : 112) + 4 * 8;
    FUZZ_RULE(directory <= length - 8, "no security directory");
    uint32_t tableAt = Le32(file.get() + directory), tableSize = Le32(file.get() + directory + 4);
    FUZZ_RULE(tableAt + pe::kCertificateHeaderSize == offset, "the table is at %u, the data at %u", tableAt, offset);
    FUZZ_RULE(tableAt <= length - 8, "the certificate entry lies outside the file");
    uint32_t entryLength = Le32(file.get() + tableAt);
    FUZZ_RULE(entryLength == signature + 8 && entryLength <= tableSize, "entry of %u bytes in a table of %u",
              entryLength, tableSize);
    FUZZ_RULE(Le16(file.get() + tableAt + 6) == pe::kPkcsSignedData, "entry type %u", Le16(file.get() + tableAt + 6));
    // The product then reads the data through the same reader: whole, or not at all.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[signature]);
    if (readAt(offset, bytes.get(), signature) == kPeReadComplete)
        FUZZ_RULE(offset + static_cast<uint64_t>(signature) <= length, "signed data read past the file");
    return 0;
}
