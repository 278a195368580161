// Linked into fuzz targets whose inputs name hosts: names resolve only when they are numeric, and
// connections go only to the loopback address, so that no input reaches the network.
#include <dlfcn.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** res) {
  using Fn = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "getaddrinfo"));
  struct addrinfo numeric = hints ? *hints : addrinfo{};
  numeric.ai_flags |= AI_NUMERICHOST;
  return real(node, service, &numeric, res);
}

extern "C" int connect(int fd, const struct sockaddr* addr, socklen_t len) {
  using Fn = int (*)(int, const struct sockaddr*, socklen_t);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "connect"));
  bool loopback = false;
  if (addr && addr->sa_family == AF_INET && len >= sizeof(sockaddr_in)) {
    loopback = (ntohl(reinterpret_cast<const sockaddr_in*>(addr)->sin_addr.s_addr) >> 24) == 127;
  } else if (addr && addr->sa_family == AF_INET6 && len >= sizeof(sockaddr_in6)) {
    const auto* a6 = reinterpret_cast<const sockaddr_in6*>(addr);
    loopback = IN6_IS_ADDR_LOOPBACK(&a6->sin6_addr);
  } else if (addr && addr->sa_family == AF_UNIX) {
    loopback = true;
  }
  if (!loopback) {
    errno = ECONNREFUSED;
    return -1;
  }
  return real(fd, addr, len);
}
