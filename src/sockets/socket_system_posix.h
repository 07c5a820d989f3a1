#pragma once
// The system headers of the shared socket code (socket.cpp).
#include <netdb.h>
#include <netinet/in.h>
