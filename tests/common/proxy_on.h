// Turns the operator proxy on (127.0.0.1 and a test peer's port) for the
// life of the object, and back to its defaults afterwards. Header only: just
// the network tests include it.
#pragma once

#include "net/user_agent.h"

namespace vtest {

struct ProxyOn {
    explicit ProxyOn(int port) {
        ProxyAddress::global().setHost("127.0.0.1");
        ProxyAddress::global().setPort(port);
        ProxyAddress::global().setEnabled(true);
    }
    ~ProxyOn() {
        ProxyAddress::global().setEnabled(false);
        ProxyAddress::global().setHost(nullptr);
    }
    ProxyOn(const ProxyOn&) = delete;
    ProxyOn& operator=(const ProxyOn&) = delete;
};

}  // namespace vtest
