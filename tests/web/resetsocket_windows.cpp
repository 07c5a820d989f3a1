/*
 * Sets a zero linger time through Winsock, whose setsockopt takes a char pointer.
 */
#include "resetsocket.h"

#include <QTcpSocket>

#include <winsock2.h>

void setResetOnClose(QTcpSocket *socket)
{
    const linger now {1, 0};
    setsockopt(SOCKET(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER,
               reinterpret_cast<const char *>(&now), sizeof now);
}
