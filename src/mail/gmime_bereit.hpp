#pragma once
// GMime's one-time start: every user of the MIME library calls this first.

namespace kv::mail { void gmime_bereit(); }
