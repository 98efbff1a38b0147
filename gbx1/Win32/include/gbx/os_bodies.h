// The framework's exception family. Every exception carries a fixed record: a name,
// a result code and a trail of five places (file, line, message) where it was raised,
// so that throwing never allocates and a copy is a plain copy of the record.
#pragma once
#include <windows.h>

constexpr int kGbxNameChars = 80;
constexpr int kGbxFileChars = 80;
constexpr int kGbxMessageChars = 320;
constexpr int kGbxTrailEntries = 5;

struct gbxTrailEntry {
    char file[kGbxFileChars];
    LONG line;
    char message[kGbxMessageChars];
};

class gbxException {
public:
    gbxException();
    // Copies name, trail, current entry and result code.
    gbxException(const gbxException& other) = default;
    gbxException& operator=(const gbxException& other) = default;
    virtual ~gbxException();
    // E_FAIL in every class (none overrides it), whatever the record holds.
    virtual HRESULT resultCode() const;

    // index -1 is the current entry; an index above 4 changes nothing.
    void setLine(int line, int index = -1);
    void setFile(const char* file, int index = -1);

    // The record's fields as they are: name, stored result code, index of the current
    // trail entry, and one entry (index 0 to 4).
    const char* name() const { return name_; }
    HRESULT storedResultCode() const { return storedResult_; }
    DWORD currentEntry() const { return current_; }
    const gbxTrailEntry& entry(int index) const { return trail_[index]; }

protected:
    void setName(const char* name);
    void setMessage(const char* message);

private:
    char name_[kGbxNameChars];
    HRESULT storedResult_;
    DWORD current_;
    gbxTrailEntry trail_[kGbxTrailEntries];
};

class gbxRunTimeException : public gbxException {
public:
    gbxRunTimeException() = default;
    gbxRunTimeException(const gbxRunTimeException& other) = default;
};

class gbxSystemException : public gbxRunTimeException {
public:
    gbxSystemException() = default;
    gbxSystemException(const gbxSystemException& other) = default;
};

class gbxResourceException : public gbxSystemException {
public:
    gbxResourceException() = default;
    gbxResourceException(const gbxResourceException& other) = default;
};

class gbxUnavailableResourceException : public gbxResourceException {
public:
    gbxUnavailableResourceException() = default;
    gbxUnavailableResourceException(const gbxUnavailableResourceException& other) = default;
    // The default record named "gbxUnavailableResourceException", with the message in
    // the current entry.
    explicit gbxUnavailableResourceException(const char* message);
};

// Records the throw site in the current entry and throws a copy of the exception.
[[noreturn]] void gbxThrow(gbxUnavailableResourceException& exception, int line, const char* file);
