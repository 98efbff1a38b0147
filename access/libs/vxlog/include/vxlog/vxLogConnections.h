// Connection tags: a process that handles several VPN connections registers each one
// under its connection id, and the log call prints the connection's tag (such as [VPN])
// in every line that carries the id. Any thread may change or look up tags; the tags'
// lock is never held together with the settings mutex.
#pragma once
#include <cstddef>

// Registers a connection with the tag derived from its URL ("[CTRLR]" for a controller
// connection, otherwise the URL's first host label in capitals, or "[GW]"); ignored for
// id 0 or an empty URL.
void VXLogAddConnection(unsigned connectionId, const char* url, const char* connectionType);
// Registers a connection with a tag of the caller's; false, storing nothing, for id 0
// or an empty tag.
bool VXLogSetConnectionTag(unsigned connectionId, const char* tag, const char* url);
// Forgets the connection's tag; later lines with its id carry none.
void VXLogRemoveConnection(unsigned connectionId);
// Forgets every tag.
void VXLogClearConnections();
// The number of connections that have a tag.
size_t VXLogConnectionCount();
// Copies the connection's tag into destination (always terminated when capacity > 0);
// false with an empty text when the id has no tag.
bool VXLogCopyConnectionTag(unsigned connectionId, char* destination, size_t capacity);
