/*
 * Sets linger on with zero timeout, so closing sends a reset.
 */
#include "resetsocket.h"

#include <QTcpSocket>

#include <sys/socket.h>

void setResetOnClose(QTcpSocket *socket)
{
    const linger now {1, 0};
    setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
}
