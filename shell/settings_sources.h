// The settings record behind the lower layers' setting interfaces: the skin
// index and the downloads' segment size and connection counts read and write
// "USET" once the record store is open; the page loads' requests follow the
// record's pre-load group from then on.
#pragma once

void registerSettingSources();
