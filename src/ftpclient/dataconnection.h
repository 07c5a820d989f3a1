#pragma once

#include "control.h"

// Data connections: always passive (EPSV, then PASV for good once EPSV fails), to the control
// connection's peer; and how a transfer on one starts, ends, is given up on or aborted (ABOR).
namespace ftplib::detail {

// The command that asks for a passive port: EPSV, or PASV once EPSV failed on this connection.
QByteArray passiveCommand(const Connection &c);
// The reply to passiveCommand(c), sent already: the address a data connection goes to. A refused
// EPSV is followed by PASV, for good.
quint32 passiveReply(Connection &c, sockets::Address &address);

// Failures on a data connection: a time-out stays one, the rest means the transfer was cut off.
quint32 dataError(quint32 e);

// After a cancel once a transfer's command went out: the server is asked to abort (ABOR); once
// the abort's replies are in (426, 225, 226, 451, as many as the server gives, in its order) a
// NOOP follows, and any answer to it shows the connection in step. A server that has not answered
// within a settling time loses the connection instead.
quint32 abortTransfer(Connection &c);
// A cancel in the middle of a transfer: its data connection is cut, then as abortTransfer. An
// upload's is closed in order: some servers (aioftp) drop the whole connection when an upload's
// data connection is reset, and the part a server then keeps as whole is removed by its caller.
quint32 cancelTransfer(Connection &c, sockets::Socket &data, bool orderly = false);

// A transfer command on its own data connection. `done` tells whether the final reply came
// already (a server that skips the preliminary 125/150).
quint32 startTransfer(Connection &c, const QByteArray &command, sockets::Socket &data, Reply &first,
                      bool &done);
// The transfer's final reply, unless it came already: 0, or the error.
quint32 finishTransfer(Connection &c, bool done);
// After a transfer this side gave up on: the data connection is closed; the server's final
// reply, whatever it says, is read so that the control connection stays in step. A server that
// stalled is not waited for again.
void abandonTransfer(Connection &c, sockets::Socket &data, bool done, bool stalled);
// A failed read or write on a data connection: cancelled, or given up on.
quint32 dataFailed(Connection &c, sockets::Socket &data, bool done, quint32 e);
// An upload's failed send: cancelled (its data connection closed in order, as cancelTransfer),
// refused by the server midway (ExtendedError, its reply read), or given up on.
quint32 sendFailed(Connection &c, sockets::Socket &data, bool done, quint32 e);

} // namespace ftplib::detail
