#pragma once
// The system headers of the shared socket code (socket.cpp).
#include <winsock2.h>
#include <ws2tcpip.h>
