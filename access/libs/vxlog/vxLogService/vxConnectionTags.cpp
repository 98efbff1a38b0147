/*
 * Keeps a hash table from connection id to tag and URL, chained through singly linked entries and
 * guarded by one reader-writer lock. The free functions filter out id 0 and missing text, build a
 * tag from the URL where none is given, and pass on to the single map instance. Lookups copy the
 * tag under the shared lock; changes take the exclusive lock but leave freeing entries until it is
 * released. The log call enters through VXLogCopyConnectionTag, which turns the copied text into a
 * bounded C string.
 */
#include "access/libs/vxlog/vxLogService/vxConnectionTags.h"
#include "access/libs/vxlog/vxLogService/vxConnectionTagLookup.h"
#include <cstring>

#include <new>

// Owned by the map while it is linked into a bucket's chain; whoever unlinks it must delete it.
struct ConnectionTagMap::Entry {
    unsigned id;
    VXLogText tag;
    VXLogText url;
    Entry* next;
};

ConnectionTagMap& ConnectionTagMap::Instance()
{
    // The compiler guards the construction, so concurrent first calls build one map.
    static ConnectionTagMap map;
    return map;
}

// Starting on the member array means construction allocates nothing, so it can be noexcept.
ConnectionTagMap::ConnectionTagMap() noexcept : buckets_(initialBuckets_), bucketCount_(kInitialBuckets) {}

ConnectionTagMap::~ConnectionTagMap()
{
    for (size_t i = 0; i < bucketCount_; ++i) {
        for (Entry* e = buckets_[i]; e;) {
            Entry* next = e->next;
            delete e;
            e = next;
        }
    }
    // The initial array is part of the object; only a grown one came from new[].
    if (buckets_ != initialBuckets_)
        delete[] buckets_;
}

// The caller must hold lock_. The returned slot is valid only until GrowIfFull replaces the array.
ConnectionTagMap::Entry** ConnectionTagMap::BucketOf(unsigned connectionId) const noexcept
{
    // Ids are often small consecutive numbers; a multiplicative hash spreads them.
    unsigned hash = connectionId * 2654435761u;
    // The mask works as a modulo because bucketCount_ is a power of two. With 16 buckets, id 1
    // gives 0x9E3779B1, then 0x9E37, and lands in bucket 7; id 2 lands in bucket 14.
    return &buckets_[(hash >> 16) & (bucketCount_ - 1)];
}

void ConnectionTagMap::GrowIfFull() noexcept
{
    // Grows at an average of one entry per bucket: storing the 17th id doubles 16 buckets to 32.
    if (count_ < bucketCount_)
        return;
    size_t newCount = bucketCount_ * 2;
    Entry** grown = new (std::nothrow) Entry*[newCount]();
    if (!grown)
        return; // longer chains, still correct
    Entry** old = buckets_;
    size_t oldCount = bucketCount_;
    // Both members must be switched before the loop, since BucketOf reads them to place entries in
    // the new array.
    buckets_ = grown;
    bucketCount_ = newCount;
    for (size_t i = 0; i < oldCount; ++i) {
        for (Entry* e = old[i]; e;) {
            Entry* next = e->next;
            Entry** bucket = BucketOf(e->id);
            e->next = *bucket;
            *bucket = e;
            e = next;
        }
    }
    if (old != initialBuckets_)
        delete[] old;
}

VXLogText ConnectionTagMap::FindTag(unsigned connectionId) const
{
    VXSharedLockGuard guard(lock_);
    // The tag is copied before the guard is released; afterwards a Store or Remove could free the
    // entry's text.
    for (Entry* e = *BucketOf(connectionId); e; e = e->next) {
        if (e->id == connectionId)
            return e->tag;
    }
    return VXLogText();
}

void ConnectionTagMap::Store(unsigned connectionId, VXLogText tag, VXLogText url)
{
    // Allocated before the lock is taken; a replaced tag and URL are freed after it is released.
    Entry* spare = new Entry{connectionId, static_cast<VXLogText&&>(tag), static_cast<VXLogText&&>(url), nullptr};
    {
        VXExclusiveLockGuard guard(lock_);
        Entry* existing = *BucketOf(connectionId);
        while (existing && existing->id != connectionId)
            existing = existing->next;
        if (existing) {
            // The swap leaves the old texts in spare, which is deleted after the lock is released.
            existing->tag.swap(spare->tag);
            existing->url.swap(spare->url);
        } else {
            // Must come before BucketOf: growing moves the chains to another array, and an earlier
            // slot pointer would be stale.
            GrowIfFull();
            Entry** bucket = BucketOf(connectionId);
            spare->next = *bucket;
            *bucket = spare;
            ++count_;
            // The map owns the entry now, so the delete below gets null and does nothing.
            spare = nullptr;
        }
    }
    delete spare;
}

void ConnectionTagMap::Remove(unsigned connectionId)
{
    Entry* removed = nullptr;
    {
        VXExclusiveLockGuard guard(lock_);
        // Walking the links rather than the entries lets the first entry of a chain be unlinked
        // just like a later one.
        for (Entry** link = BucketOf(connectionId); *link; link = &(*link)->next) {
            if ((*link)->id == connectionId) {
                removed = *link;
                *link = removed->next;
                --count_;
                break;
            }
        }
    }
    delete removed;
}

void ConnectionTagMap::Clear()
{
    Entry* removed = nullptr;
    {
        VXExclusiveLockGuard guard(lock_);
        for (size_t i = 0; i < bucketCount_; ++i) {
            // Entries are moved to a private list through their own next pointers, so clearing
            // needs no allocation. A grown bucket array is kept.
            while (Entry* e = buckets_[i]) {
                buckets_[i] = e->next;
                e->next = removed;
                removed = e;
            }
        }
        count_ = 0;
    }
    while (removed) {
        Entry* next = removed->next;
        delete removed;
        removed = next;
    }
}

size_t ConnectionTagMap::Count() const
{
    VXSharedLockGuard guard(lock_);
    return count_;
}

VXLogText VXLogGetConnectionTag(unsigned connectionId)
{
    if (connectionId == 0)
        return VXLogText();
    return ConnectionTagMap::Instance().FindTag(connectionId);
}

bool VXLogGetConnectionTag(unsigned connectionId, VXLogText& tag)
{
    tag = VXLogGetConnectionTag(connectionId);
    return !tag.empty();
}

void VXLogAddConnection(unsigned connectionId, const char* url, const char* connectionType)
{
    if (connectionId == 0 || !url || !*url)
        return;
    VXLogText tag = MakeConnectionTag(url, connectionType);
    if (tag.empty())
        return;
    ConnectionTagMap::Instance().Store(connectionId, static_cast<VXLogText&&>(tag), VXLogText(url));
}

// Stores the tag exactly as given, without adding brackets or capitals.
bool VXLogSetConnectionTag(unsigned connectionId, const char* tag, const char* url)
{
    if (connectionId == 0 || !tag || !*tag)
        return false;
    ConnectionTagMap::Instance().Store(connectionId, VXLogText(tag), VXLogText(url));
    return true;
}

void VXLogRemoveConnection(unsigned connectionId)
{
    if (connectionId == 0)
        return;
    ConnectionTagMap::Instance().Remove(connectionId);
}

void VXLogClearConnections()
{
    ConnectionTagMap::Instance().Clear();
}

size_t VXLogConnectionCount()
{
    return ConnectionTagMap::Instance().Count();
}

// A missing URL is tested first, so it yields "[GW]" even for a controller type. The type match is
// a case-sensitive substring search.
VXLogText MakeConnectionTag(const char* url, const char* connectionType)
{
    if (!url || !*url)
        return VXLogText("[GW]");
    if (connectionType && std::strstr(connectionType, "controller"))
        return VXLogText("[CTRLR]");
    VXLogText host = HostFromUrl(url);
    if (host.empty())
        return VXLogText("[GW]");

    // Only a to z are raised: the tag must not depend on the C runtime's locale.
    VXLogText tag(host.length() + 2, ']');
    char* out = tag.data();
    // The closing bracket is already there from the fill: "vpn" makes five characters, of which
    // the loop overwrites the middle three, giving "[VPN]".
    out[0] = '[';
    const char* label = host.c_str();
    for (size_t i = 0; i < host.length(); ++i) {
        char c = label[i];
        out[i + 1] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return tag;
}

VXLogText HostFromUrl(const char* url)
{
    if (!url || !*url)
        return VXLogText();

    const char* rest = url;
    if (std::strncmp(url, "https://", 8) == 0) {
        rest = url + 8;
    } else if (std::strncmp(url, "http://", 7) == 0) {
        rest = url + 7;
    } else if (const char* scheme = std::strstr(url, "://")) {
        rest = scheme + 3;
    }

    // The host ends at the first "/" or ":", and only its first label is kept.
    size_t length = std::strcspn(rest, "/:");
    // The search stops at the host's end, so a dot in the path does not count: "gw/a.b" gives
    // "gw".
    const char* dot = static_cast<const char*>(std::memchr(rest, '.', length));
    if (dot)
        length = static_cast<size_t>(dot - rest);
    return VXLogText(rest, length);
}

// The log call's lookup. A line must never fail because a tag could not be copied, so
// running out of memory here gives a line without a tag.
bool VXLogCopyConnectionTag(unsigned connectionId, char* destination, size_t capacity)
{
    if (!destination || capacity == 0)
        return false;
    destination[0] = '\0';
    try {
        VXLogText tag = VXLogGetConnectionTag(connectionId);
        if (tag.empty())
            return false;
        // One byte is kept for the terminator, and a longer tag is cut: with capacity 4, "[VPN]"
        // becomes "[VP" and the result is still true.
        size_t n = tag.length() < capacity - 1 ? tag.length() : capacity - 1;
        memcpy(destination, tag.c_str(), n);
        destination[n] = '\0';
        return true;
    } catch (...) {
        destination[0] = '\0';
        return false;
    }
}
