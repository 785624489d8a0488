/*
 * Checks the filter on fixed texts, then the list of the machine the test runs on. Since those
 * addresses are not known beforehand, the second test checks only properties of the list, and an
 * empty list passes.
 */
#include "launcher/host_address.h"

#include <gtest/gtest.h>

namespace launcher {
namespace {

struct AddressCase {
  const char* address;
  bool reachable;
};

const AddressCase kCases[] = {
    {"192.168.1.20", true}, {"10.0.0.7", true},   {"2001:db8::5", true},      {"fd00::1", true},
    {"127.0.0.1", false},   {"127.0.1.1", false}, {"0.0.0.0", false},         {"::1", false},
    {"::", false},          {"fe80::1", false},   {"::ffff:10.0.0.1", false}, {"buero-pc", false},
};

TEST(ReachableFromNetwork, Cases) {
  for (const AddressCase& c : kCases) {
    EXPECT_EQ(reachable_from_network(c.address), c.reachable) << c.address;
  }
}

TEST(MachineAddresses, NoLoopbackIpv4First) {
  const QStringList addresses = machine_addresses();
  // A colon marks IPv6 text; once one has been seen, each later address must have one too.
  bool seen_ipv6 = false;
  for (const QString& address : addresses) {
    EXPECT_TRUE(reachable_from_network(address)) << address.toStdString();
    EXPECT_EQ(addresses.count(address), 1);
    if (address.contains(u':')) seen_ipv6 = true;
    if (seen_ipv6) {
      EXPECT_TRUE(address.contains(u':')) << "IPv4 after IPv6: " << address.toStdString();
    }
  }
}

}  // namespace
}  // namespace launcher
