// Kernel side of the process attribution: which process owns each socket, and the owner of the
// packets each socket sends and receives.
//
// The owner is recorded in process context, where the calling process is the one that acts:
// when a socket is made (cgroup/sock_create) and connected (cgroup/connect4, connect6). (Not on
// each UDP send: a program there makes the kernel lock the socket for every datagram, which
// slowed a sender on lo by a quarter.) It lives in the socket's own storage,
// which a socket accepted from a listener inherits (BPF_F_CLONE); such a socket is marked when
// its connection is established (sockops) and its reports say so (`inherited`), since the
// process that accepts may be a worker forked after the listener was made. The packet programs
// (cgroup_skb egress and ingress) then read the owner from the packet's socket, whatever context
// they run in (a retransmission, an ACK sent from a softirq, a FIN after the process exited).
//
// Reporting every packet would cost every sender; instead a socket reports (into the ring
// buffer) when its packets' endpoints or owner change, and again at most once a second while it
// carries traffic, so user space can credit each captured packet by its endpoints and time.
//
// Every program lets every packet and call through (returns 1): this observes, never filters.
#include <linux/bpf.h>
#include <linux/if_ether.h>
#include <linux/in.h>

#include <bpf/bpf_endian.h>
#include <bpf/bpf_helpers.h>

#include "socket_events_abi.h"

char LICENSE[] SEC("license") = "Dual BSD/GPL";

// Set by the loader before loading: the network namespace whose sockets are reported (its
// cookie), 0 for every namespace.
const volatile __u64 target_netns = 0;

// Events that did not fit into the ring buffer.
__u64 lost_events = 0;

// What a socket last reported in one direction.
struct tw_report {
  __u64 time;  // coarse clock
  __u32 pid;
  __u32 inherited;
  // The socket's peer when it reported (its dst fields; port 0 for an unconnected socket).
  __u32 peer_port;
  __u32 peer4;
  __u32 peer[4];
  struct tw_endpoints endpoints;
};

struct tw_owner {
  __u32 pid;        // the process (thread group) that owns the socket; 0: not known
  __u32 inherited;  // 1: recorded for the listener the socket was accepted from
  __u64 netns;
  char comm[TW_COMM_LENGTH];
  struct tw_report sent;
  struct tw_report received;
};

struct {
  __uint(type, BPF_MAP_TYPE_SK_STORAGE);
  __uint(map_flags, BPF_F_NO_PREALLOC | BPF_F_CLONE);
  __type(key, int);
  __type(value, struct tw_owner);
} owners SEC(".maps");

struct {
  __uint(type, BPF_MAP_TYPE_RINGBUF);
  __uint(max_entries, TW_RING_BYTES);
} events SEC(".maps");

// The loopback interface's index (fixed in every network namespace).
#define TW_LOOPBACK_IFINDEX 1

// A socket reporting traffic reports again after this long even when nothing changed.
#define TW_REPEAT_NS 1000000000ull

static __always_inline void set_owner(struct tw_owner* owner, __u64 netns) {
  owner->pid = (__u32)(bpf_get_current_pid_tgid() >> 32);
  owner->inherited = 0;
  owner->netns = netns;
  bpf_get_current_comm(owner->comm, sizeof owner->comm);
}

SEC("cgroup/sock_create")
int tw_sock_create(struct bpf_sock* sk) {
  if (sk->protocol != IPPROTO_TCP && sk->protocol != IPPROTO_UDP) return 1;
  struct tw_owner* owner = bpf_sk_storage_get(&owners, sk, 0, BPF_SK_STORAGE_GET_F_CREATE);
  if (owner) set_owner(owner, bpf_get_netns_cookie(sk));
  return 1;
}

static __always_inline void take_over(struct bpf_sock_addr* ctx) {
  struct bpf_sock* sk = ctx->sk;
  if (!sk) return;
  struct tw_owner* owner = bpf_sk_storage_get(&owners, sk, 0, BPF_SK_STORAGE_GET_F_CREATE);
  if (owner) set_owner(owner, bpf_get_netns_cookie(ctx));
}

SEC("cgroup/connect4")
int tw_connect4(struct bpf_sock_addr* ctx) {
  take_over(ctx);
  return 1;
}

SEC("cgroup/connect6")
int tw_connect6(struct bpf_sock_addr* ctx) {
  take_over(ctx);
  return 1;
}

// A connection accepted from a listener is established: its owner is the listener's.
SEC("sockops")
int tw_sockops(struct bpf_sock_ops* ops) {
  if (ops->op != BPF_SOCK_OPS_PASSIVE_ESTABLISHED_CB) return 1;
  struct bpf_sock* sk = ops->sk;
  if (!sk) return 1;
  struct tw_owner* owner = bpf_sk_storage_get(&owners, sk, 0, 0);
  if (owner) owner->inherited = 1;
  return 1;
}

// The packet's protocol, addresses and ports (the socket's family may differ: an IPv6 socket
// sends IPv4 to a mapped address). False for anything but TCP and UDP, and for fragments after
// the first. The headers are read in place where they are in the packet's linear part (as for
// every packet a local socket sends), else copied out.
static __always_inline int packet_endpoints(struct __sk_buff* skb, struct tw_endpoints* e) {
  const __u8* data = (const __u8*)(long)skb->data;
  const __u8* end = (const __u8*)(long)skb->data_end;
  __u8 copy[40];
  const __u8* ip;
  __u32 transport;
  if (skb->protocol == bpf_htons(ETH_P_IP)) {
    if (data + 20 <= end) {
      ip = data;
    } else {
      if (bpf_skb_load_bytes(skb, 0, copy, 20)) return 0;
      ip = copy;
    }
    if ((ip[6] & 0x1f) || ip[7]) return 0;  // not the first fragment
    e->family = 4;
    e->protocol = ip[9];
    __builtin_memcpy(e->source, ip + 12, 4);
    __builtin_memcpy(e->destination, ip + 16, 4);
    transport = (ip[0] & 0x0f) * 4;
  } else if (skb->protocol == bpf_htons(ETH_P_IPV6)) {
    if (data + 40 <= end) {
      ip = data;
    } else {
      if (bpf_skb_load_bytes(skb, 0, copy, 40)) return 0;
      ip = copy;
    }
    e->family = 6;
    e->protocol = ip[6];
    __builtin_memcpy(e->source, ip + 8, 16);
    __builtin_memcpy(e->destination, ip + 24, 16);
    transport = 40;
  } else {
    return 0;
  }
  if (e->protocol != IPPROTO_TCP && e->protocol != IPPROTO_UDP) return 0;
  __u16 ports[2];
  if (transport < 20 || transport > 60) return 0;
  if (data + transport + 4 <= end) {
    __builtin_memcpy(ports, data + transport, 4);
  } else if (bpf_skb_load_bytes(skb, transport, ports, sizeof ports)) {
    return 0;
  }
  e->source_port = bpf_ntohs(ports[0]);
  e->destination_port = bpf_ntohs(ports[1]);
  return 1;
}

static __always_inline int same_endpoints(const struct tw_endpoints* a,
                                          const struct tw_endpoints* b) {
  const __u64* x = (const __u64*)a;
  const __u64* y = (const __u64*)b;
  return x[0] == y[0] && x[1] == y[1] && x[2] == y[2] && x[3] == y[3] && x[4] == y[4];
}

static __always_inline void report(struct __sk_buff* skb, __u8 direction) {
  // A socket that is not a full one (a request or TIME_WAIT socket) has no storage.
  struct bpf_sock* sk = skb->sk;
  if (!sk) return;
  struct tw_owner* owner = bpf_sk_storage_get(&owners, sk, 0, 0);
  if (!owner || !owner->pid) return;
  if (target_netns && owner->netns != target_netns) return;
  struct tw_report* last = direction == TW_SENT ? &owner->sent : &owner->received;
  // The coarse clock (a few milliseconds) for the repeat, which every packet reads; the exact one
  // for a report's time.
  const __u64 coarse = bpf_ktime_get_coarse_ns();
  const int fresh = last->pid == owner->pid && last->inherited == owner->inherited &&
                    coarse - last->time < TW_REPEAT_NS;
  // A connected socket's packets all carry its endpoints: while it stays connected to the peer
  // it last reported, nothing needs reading from the packet.
  const __u32 peer = sk->dst_port;
  if (fresh && peer && last->peer_port == peer && last->peer[0] == sk->dst_ip6[0] &&
      last->peer[1] == sk->dst_ip6[1] && last->peer[2] == sk->dst_ip6[2] &&
      last->peer[3] == sk->dst_ip6[3] && last->peer4 == sk->dst_ip4)
    return;
  struct tw_endpoints endpoints = {};
  if (!packet_endpoints(skb, &endpoints)) return;
  if (fresh && same_endpoints(&last->endpoints, &endpoints)) return;
  struct tw_socket_event* event = bpf_ringbuf_reserve(&events, sizeof *event, 0);
  if (!event) {
    __sync_fetch_and_add(&lost_events, 1);
    return;
  }
  last->time = coarse;
  last->pid = owner->pid;
  last->inherited = owner->inherited;
  last->endpoints = endpoints;
  last->peer_port = peer;
  last->peer4 = sk->dst_ip4;
  last->peer[0] = sk->dst_ip6[0];
  last->peer[1] = sk->dst_ip6[1];
  last->peer[2] = sk->dst_ip6[2];
  last->peer[3] = sk->dst_ip6[3];
  event->time = bpf_ktime_get_ns();
  event->cookie = bpf_get_socket_cookie(skb);
  event->pid = owner->pid;
  event->direction = direction;
  event->inherited = owner->inherited != 0;
  event->padding[0] = event->padding[1] = 0;
  event->endpoints = endpoints;
  __builtin_memcpy(event->comm, owner->comm, TW_COMM_LENGTH);
  bpf_ringbuf_submit(event, 0);
}

SEC("cgroup_skb/egress")
int tw_egress(struct __sk_buff* skb) {
  report(skb, TW_SENT);
  return 1;
}

SEC("cgroup_skb/ingress")
int tw_ingress(struct __sk_buff* skb) {
  // On the loopback interface every packet was reported by the socket that sent it.
  if (skb->ifindex == TW_LOOPBACK_IFINDEX) return 1;
  report(skb, TW_RECEIVED);
  return 1;
}
