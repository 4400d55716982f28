// The bus that the cards plug into: they map their memory and claim their I/O
// ports at power on, and map other memory when their registers say so. The
// board knows none of them. Inside the machine only.
#pragma once
#include <cstdint>

namespace pc::bus {

// From now on the memory from..to (4 KB aligned, within the first megabyte)
// is base's, repeated every size bytes (a multiple of 4 KB).
void map_memory(std::uint32_t from, std::uint32_t to, std::uint8_t* base, std::uint32_t size);
// Nothing answers from..to any more: reads give FFh, stores are lost.
void unmap_memory(std::uint32_t from, std::uint32_t to);

// A card's registers on the I/O ports.
class Ports {
 public:
  virtual void out(std::uint16_t port, std::uint8_t value) = 0;
  virtual std::uint8_t in(std::uint16_t port) = 0;

 protected:
  ~Ports() = default;
};
// Ports first..last answer to the card from now on. A port nobody claims reads
// FFh and ignores writes.
void claim_ports(std::uint16_t first, std::uint16_t last, Ports& card);

}  // namespace pc::bus
