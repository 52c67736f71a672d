#pragma once

// Free functions of the program's main unit (Main.cpp).

// The size of the file behind the descriptor-layer descriptor `fd` (see BeSocket), taken from
// BeSocket::fstat and converted to int, that is its low 32 bits. Returns -1 when fstat fails:
// a number never handed out, a closed descriptor, a stream or socket, or a failing platform call.
int file_size(int fd);
