#pragma once

class QTcpSocket;

// Makes the socket's next close a reset instead of an orderly end.
void setResetOnClose(QTcpSocket *socket);
