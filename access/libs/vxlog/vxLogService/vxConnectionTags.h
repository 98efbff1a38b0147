// Connection tags: a process that handles several VPN connections registers each one
// under its connection id, and the log call prints the connection's tag (such as [VPN])
// in every line that carries the id. Any thread may look tags up while another
// changes them.
//
// The map never logs and its lock is never held while the settings mutex is taken.
// Running out of memory raises std::bad_alloc to the caller.
#pragma once
#include <cstddef>
#include "access/libs/vxlog/include/vxlog/vxLogConnections.h"
#include "access/libs/vxlog/vxLogService/vxLogText.h"
#include "access/libs/vxlog/vxLogService/vxReaderWriterLock.h"

// The process-wide map from connection id (never 0) to its tag and URL.
class ConnectionTagMap {
public:
    // The process's map, created on first use and destroyed at process exit.
    static ConnectionTagMap& Instance();

    ConnectionTagMap() noexcept;
    ~ConnectionTagMap();
    ConnectionTagMap(const ConnectionTagMap&) = delete;
    ConnectionTagMap& operator=(const ConnectionTagMap&) = delete;

    // A copy of the id's tag, or the empty text.
    VXLogText FindTag(unsigned connectionId) const;
    // Inserts or replaces the id's entry.
    void Store(unsigned connectionId, VXLogText tag, VXLogText url);
    void Remove(unsigned connectionId);
    void Clear();
    size_t Count() const;

private:
    struct Entry;
    static constexpr size_t kInitialBuckets = 16;

    Entry** BucketOf(unsigned connectionId) const noexcept;
    void GrowIfFull() noexcept;

    mutable VXReaderWriterLock lock_;
    // Guarded by lock_.
    Entry** buckets_;
    size_t bucketCount_;            // a power of two
    size_t count_ = 0;
    Entry* initialBuckets_[kInitialBuckets] = {};
};

// The tag of a connection, copied; empty when the id is 0 or not registered. This is
// the lookup the log call makes for every line with a connection id.
VXLogText VXLogGetConnectionTag(unsigned connectionId);
// Copies the tag into `tag`; true when it is not empty.
bool VXLogGetConnectionTag(unsigned connectionId, VXLogText& tag);

// "[CTRLR]" for a controller connection, otherwise the URL's first host label in capitals
// between brackets, or "[GW]" when there is none. Never empty.
VXLogText MakeConnectionTag(const char* url, const char* connectionType);
// The first label of the URL's host (may be empty).
VXLogText HostFromUrl(const char* url);
