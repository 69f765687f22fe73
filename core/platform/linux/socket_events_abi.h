// The records the kernel programs (socket_owner.bpf.c) hand to user space: shared by the BPF
// object and the loader, so both sides agree on every byte.
#ifndef TW_SOCKET_EVENTS_ABI_H
#define TW_SOCKET_EVENTS_ABI_H

#include <linux/types.h>

#define TW_COMM_LENGTH 16
#define TW_RING_BYTES (1u << 20)

// Direction of the packet seen from the reporting socket.
#define TW_SENT 0
#define TW_RECEIVED 1

// A packet's endpoints as its headers give them.
struct tw_endpoints {
  __u8 family;        // 4 or 6
  __u8 protocol;      // 6 TCP, 17 UDP
  __u16 source_port;  // host order
  __u16 destination_port;
  __u16 padding;
  __u8 source[16];  // IPv4: the first 4 bytes, network order
  __u8 destination[16];
} __attribute__((aligned(8)));

// A socket whose packets from now on carry these endpoints belongs to this process.
struct tw_socket_event {
  __u64 time;    // CLOCK_MONOTONIC, nanoseconds
  __u64 cookie;  // the socket's cookie
  __u32 pid;     // thread group id
  __u8 direction;
  __u8 inherited;  // the owner was recorded for the listener the socket was accepted from
  __u8 padding[2];
  struct tw_endpoints endpoints;
  char comm[TW_COMM_LENGTH];
};

#endif
