// The session's hooks carry no user pointer, so each call into a session names the glue object it
// belongs to for as long as it runs (calls nest: the step hook calls the session again).
#pragma once

#include "netplay/netplay.h"

class Netplay::Scope {
 public:
  explicit Scope(Netplay* netplay) : _outer(s_current) { s_current = netplay; }
  ~Scope() { s_current = _outer; }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  static Netplay* Current() { return s_current; }

 private:
  Netplay* _outer;
  static thread_local Netplay* s_current;
};

// The session hooks of every session the glue opens: they act on the object in scope.
const SessionHooks& NetplaySessionHooks();
