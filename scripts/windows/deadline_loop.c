// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick for Tolvex's 1 ms rate under wine: the same deadline rule as the send timer
// (NextDue in timer/tick_schedule.h) on a high-resolution waitable timer, with nothing else around
// it (no window, no event loop), sending one datagram per deadline. What this reaches is what the
// system's timers allow; scripts/check-windows compares Tolvex's rate with it. INTERVAL_US 0 is the
// yardstick for interval 0: a bare sendto loop, no timer at all.
//
//   deadline_loop HOST PORT COUNT INTERVAL_US SIZE
//
// Prints the timer it got and the rate at which it sent, one line each.
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which must come first.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

static LARGE_INTEGER frequency;

static long long NowNs(void) {
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  return (long long)((double)count.QuadPart * 1e9 / (double)frequency.QuadPart);
}

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: deadline_loop HOST PORT COUNT INTERVAL_US SIZE\n");
    return 2;
  }
  const char* host = argv[1];
  const int port = atoi(argv[2]);
  const long count = atol(argv[3]);
  const long long interval = atoll(argv[4]) * 1000;
  const int size = atoi(argv[5]);
  if (port <= 0 || port > 65535 || count <= 0 || interval < 0 || size <= 0 || size > 65507) {
    fprintf(stderr, "deadline_loop: an argument is out of range\n");
    return 2;
  }
  QueryPerformanceFrequency(&frequency);

  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
    fprintf(stderr, "deadline_loop: WSAStartup failed\n");
    return 1;
  }
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  struct sockaddr_in to;
  memset(&to, 0, sizeof to);
  to.sin_family = AF_INET;
  to.sin_port = htons((u_short)port);
  if (s == INVALID_SOCKET || inet_pton(AF_INET, host, &to.sin_addr) != 1) {
    fprintf(stderr, "deadline_loop: no socket, or %s is no IPv4 address\n", host);
    return 1;
  }
  char* payload = malloc((size_t)size);
  if (payload == NULL)
    return 1;
  memset(payload, 'F', (size_t)size);

  long sent = 0;
  const long long start = NowNs();
  long long now = start;
  const char* kind = "none, back to back";
  if (interval == 0) {
    for (long i = 0; i < count; ++i) {
      if (sendto(s, payload, size, 0, (const struct sockaddr*)&to, sizeof to) == size)
        ++sent;
    }
    now = NowNs();
  } else {
    const DWORD access = TIMER_MODIFY_STATE | SYNCHRONIZE;
    kind = "high-resolution";
    HANDLE timer =
        CreateWaitableTimerExW(NULL, NULL, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, access);
    if (timer == NULL) {
      kind = "normal, 1 ms period";
      timer = CreateWaitableTimerExW(NULL, NULL, 0, access);
      timeBeginPeriod(1);
    }
    if (timer == NULL) {
      fprintf(stderr, "deadline_loop: no waitable timer\n");
      return 1;
    }
    long long due = start + interval;
    for (long i = 0; i < count; ++i) {
      // Woken early, it waits again for what is left, as Tolvex's timer does.
      while ((now = NowNs()) < due) {
        LARGE_INTEGER wait;
        wait.QuadPart = -((due - now + 99) / 100);
        SetWaitableTimer(timer, &wait, 0, NULL, NULL, FALSE);
        WaitForSingleObject(timer, INFINITE);
      }
      if (sendto(s, payload, size, 0, (const struct sockaddr*)&to, sizeof to) == size)
        ++sent;
      now = NowNs();
      // Chained deadlines; after a lag of more than one interval, start again from now.
      const long long chained = due + interval;
      due = now - chained > interval ? now + interval : chained;
    }
  }
  const double seconds = (double)(now - start) / 1e9;
  printf("timer: %s\n", kind);
  printf("sent %ld of %ld in %.3f s: %.1f/s\n", sent, count, seconds, (double)sent / seconds);
  closesocket(s);
  WSACleanup();
  return sent == count ? 0 : 1;
}
