#pragma once
// GMime is set up once per process before its first use.

namespace kv::mail { void gmime_bereit(); }
