// I/O ports: each answers to the card that claimed it on the bus, if any.
#include "pc/ports.h"

#include <cstdlib>

#include "board/bus.h"
#include "board/power.h"

namespace pc {

namespace {

struct Claim {
  std::uint16_t first, last;
  bus::Ports* card;
};
// The board's slots: a machine built with more claims than these is built wrong.
constinit Claim claims[8] = {};
std::size_t claimed = 0;

bus::Ports* claimant(std::uint16_t port) {
  for (std::size_t i = claimed; i-- > 0;)  // the latest claim of a port holds it
    if (port >= claims[i].first && port <= claims[i].last) return claims[i].card;
  return nullptr;
}

}  // namespace

void bus::claim_ports(std::uint16_t first, std::uint16_t last, Ports& card) {
  if (claimed == sizeof claims / sizeof claims[0]) std::abort();
  claims[claimed++] = {first, last, &card};
}

void outb(std::uint16_t port, std::uint8_t value) {
  power_on();
  if (bus::Ports* card = claimant(port)) card->out(port, value);
}

std::uint8_t inb(std::uint16_t port) {
  power_on();
  bus::Ports* card = claimant(port);
  return card ? card->in(port) : 0xFF;
}

}  // namespace pc
