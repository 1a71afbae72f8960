// The page host the tests of the browser's own pages record with.
#pragma once

#include "common/page_host_double.h"

using RecordingHost = RecordingPageHost;
