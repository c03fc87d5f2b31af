// SPDX-License-Identifier: GPL-3.0-or-later
// The status characters that a sector carries in a record and in the Q64
// file, what each stands for, and how they meet the drive's error numbers
// and the error bytes of a D64 image. Every end that makes or reads a
// status uses this one table: the C64's companion, the simulated far end,
// vorlink's track map, konvo and d64pair.
//
//   status  meaning                                  DOS error  error byte
//   '+'     read without error                       00         1 (or 0)
//   '0'     header block not found                   20         2
//   '1'     no sync mark                             21         3
//   '2'     data block not found                     22         4
//   '3'     data block checksum error                23         5
//   '4'     GCR byte decoding error                  24         6
//   '5'     write verify error                       25         7
//   '6'     write protect on                         26         8
//   '7'     header block checksum error              27         9
//   '8'     long data block                          28         10
//   '9'     disk ID mismatch                         29         11
//   'N'     drive not ready (no disk)                74         15
//   'P'     no drive answered (device not present)   -          -
//   'E'     any other drive error                    other      -
//   '?'     no record arrived for the sector         -          -
//   'X'     the source's data for it is damaged      -          -
//
// The first twelve rows map both ways without loss; the last four have no
// error byte of their own.
#pragma once

#include <cstdint>

constexpr uint8_t kStatusOk = '+';
constexpr uint8_t kStatusNotReady = 'N';
constexpr uint8_t kStatusNoDevice = 'P';
constexpr uint8_t kStatusOtherError = 'E';
constexpr uint8_t kStatusMissing = '?';
constexpr uint8_t kStatusDamaged = 'X';

constexpr int kDosErrorNotReady = 74;

// Status character for a DOS error number: '+' for 0, a digit for 20..29,
// 'N' for 74, 'E' for any other number.
uint8_t status_of_dos_error(int error);

// DOS error number for a status character (0 for '+', 20..29, 74), or -1
// for a status that no single drive error stands for.
int dos_error_of_status(uint8_t status);

// Error byte for a status character (1 for '+', 2..11, 15), or 0 with
// `known` false for a status that has none.
uint8_t error_byte_of_status_char(uint8_t status, bool& known);

// Status character for an image's error byte: '+' for 0 and 1, a digit for
// 2..11, 'N' for 15, 'E' for any other value.
uint8_t status_of_image_error_byte(uint8_t error_byte);

// A short English name of what the status stands for ("read without
// error", "data block checksum error", ...), for messages and reports.
const char* status_meaning(uint8_t status);
