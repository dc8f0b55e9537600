// The user-interface module of the Win32 plug-in: the resource instance that
// dialogs are created from, and the message loops registered per thread.
//
// A small stand-in for an application framework's module object: the library
// initialises it when it is attached to a process and terminates it at detach.
#pragma once

#include <windows.h>

#include <map>
#include <memory>

namespace rigloft::ui {

// A thread's message loop. Modal dialogs pump their own messages; this loop
// exists so that a thread's modeless windows have one to be registered with.
class MessageLoop {
 public:
  // Pumps messages until WM_QUIT; returns its exit code.
  int Run();
};

class UiModule {
 public:
  static UiModule& Instance();

  // Returns false when the module was already initialised or instance is null.
  bool Init(HINSTANCE instance);
  void Term();
  bool AddMessageLoop(DWORD threadId);
  void RemoveMessageLoop(DWORD threadId);
  MessageLoop* MessageLoopOf(DWORD threadId) const;

  // The module holding the dialog resources (the plug-in DLL), or the
  // executable when the module was never initialised (a statically linked
  // program such as a test).
  HINSTANCE ResourceInstance() const;

 private:
  HINSTANCE instance_ = nullptr;
  std::map<DWORD, std::unique_ptr<MessageLoop>> loops_;
};

}  // namespace rigloft::ui
