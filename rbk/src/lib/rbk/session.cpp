/*
 * Gives the game program plain functions over the abstract session. Each one checks the pointer,
 * forwards to the virtual method of the same purpose and turns the SessionResult into an int. A
 * null session is answered with kNoSession before any virtual call is made.
 */
#include "rbk/session.h"

#include <memory>

#include "rbk/log.h"

// The arguments are used up by the logger, so the caller must not read args again without
// restarting it. The default answer is Ok whatever was logged.
SessionResult RbkSession::WriteLog(const char* format, va_list args) {
  RbkLogArgs(format, args);
  return SessionResult::Ok;
}

namespace {
constexpr int kNoSession = static_cast<int>(SessionResult::NoSession);
int Code(SessionResult result) { return static_cast<int>(result); }
}  // namespace

int SessionRegisterPlayer(RbkSession* session, const SessionPlayer* player, int* handle) {
  return session ? Code(session->RegisterPlayer(player, handle)) : kNoSession;
}
int SessionSetInputDelay(RbkSession* session, int handle, int frames) {
  return session ? Code(session->SetInputDelay(handle, frames)) : kNoSession;
}
int SessionPump(RbkSession* session, int timeout_ms) {
  return session ? Code(session->Pump(timeout_ms)) : kNoSession;
}
int SessionSubmitInput(RbkSession* session, int handle, const void* values, int size) {
  return session ? Code(session->SubmitInput(handle, values, size)) : kNoSession;
}
int SessionGatherInputs(RbkSession* session, void* values, int size, int* disconnect_flags) {
  return session ? Code(session->GatherInputs(values, size, disconnect_flags)) : kNoSession;
}
int SessionEndFrame(RbkSession* session) { return session ? Code(session->EndFrame()) : kNoSession; }
// The argument order changes here: the method takes the record first, then the handle.
int SessionQueryStats(RbkSession* session, int handle, LinkStats* stats) {
  return session ? Code(session->QueryStats(stats, handle)) : kNoSession;
}
int SessionSetPeerTimeout(RbkSession* session, int ms) {
  return session ? Code(session->SetPeerTimeout(ms)) : kNoSession;
}
int SessionSetStallNotice(RbkSession* session, int ms) {
  return session ? Code(session->SetStallNotice(ms)) : kNoSession;
}
int SessionClose(RbkSession* session) {
  if (!session) return kNoSession;
  // The session is destroyed when owned leaves scope, so the caller's pointer dangles afterwards
  // and must be cleared, as TestScope does.
  std::unique_ptr<RbkSession> owned(session);  // the open functions released it to the caller
  return 0;
}
