#pragma once

#include "socket.h"

// The few calls where BSD sockets and Winsock differ; one backend per OS (socket_posix.cpp,
// socket_windows.cpp). Everything else of the socket layer is shared.
namespace sockets::native {

void startOnce();

// A non-blocking TCP socket for the address's family; kInvalid on failure.
NativeSocket openNonBlocking(const Address &address);
void close(NativeSocket s);
void setNoDelay(NativeSocket s);
bool peerAddress(NativeSocket s, Address &out);

// The last call's error number, and what it means here.
int lastError();
bool isPending(int error); // a non-blocking connect under way
bool isWouldBlock(int error);
bool isInterrupted(int error);
quint32 toLibraryError(int error);

// 0, or the error number.
int startConnect(NativeSocket s, const Address &address);
// The outcome of a finished non-blocking connect: 0, or its error number.
int connectOutcome(NativeSocket s);

// Bytes moved, or -1 with lastError() set.
qint64 send(NativeSocket s, const char *data, int size);
qint64 receive(NativeSocket s, char *buffer, int capacity);

enum class Ready { Read, Write };
// Waits until ready: with select() on Windows, the one call there that reports a refused
// connect on every version.
// > 0 ready (a failed connect counts as ready), 0 timed out, < 0 failed with lastError() set.
// timeoutMs < 0 waits without end.
int wait(NativeSocket s, Ready what, int timeoutMs);
// Waits until a or b has something to read, an end or a failure: 1 for a, 2 for b (a first when
// both), 0 timed out, < 0 failed with lastError() set.
int waitReadable(NativeSocket a, NativeSocket b, int timeoutMs);

// An orderly end of what this side sends; reading goes on.
void shutdownSend(NativeSocket s);

// The next close resets the connection (no lingering, no orderly end).
void setHardClose(NativeSocket s);

} // namespace sockets::native
