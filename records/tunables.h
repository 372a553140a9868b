#pragma once

// The driver's tunables, in one place: tries per exchange, the pacing of
// script commands, how collection steps past a dead block and how late
// bytes are taken off the line.
namespace OrvaDrivers {

// Tries of one exchange: a polling call makes one (the next call tries
// again), a channel write and a script command three.
constexpr int kCollectAttempts = 1;
constexpr int kWriteAttempts = 3;
constexpr int kCommandAttempts = 3;

// A block that failed this many times in a row yields its turn.
constexpr int kRetriesBeforeMovingOn = 2;

// A DevIOCtrl call that took less than this is stretched to it.
constexpr unsigned long long kPacingMs = 5;
constexpr unsigned int kPacingUs = 5000;

// Late bytes are taken off the line in pieces of this size, and a line that
// is still talking after this many pieces is left to the next exchange.
constexpr int kDiscardPiece = 256;
constexpr int kMostDiscardedPieces = 4;

} // namespace OrvaDrivers
