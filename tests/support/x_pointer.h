#pragma once
// The X server's pointer, as a person at the screens would meet it: moved
// to a point of an X screen (the server sends the crossing and motion
// events a real move makes) and looked at (whether the server shows it, or
// a blank cursor image in its place). A connection of its own, so the
// program under test only sees the server's events.

#include <QPoint>

#include <optional>

namespace cdk::test {

class XPointer {
 public:
  XPointer();
  ~XPointer();
  XPointer(const XPointer&) = delete;
  XPointer& operator=(const XPointer&) = delete;

  bool valid() const { return display_ != nullptr; }
  // Moves the pointer to p of X screen xScreen (root coordinates).
  void moveTo(int xScreen, const QPoint& p);
  // The X screen the pointer is on and where, or nothing.
  struct Place {
    int xScreen = -1;
    QPoint pos;
  };
  std::optional<Place> place() const;
  // Whether the server's cursor image has a pixel that shows.
  bool shown() const;

 private:
  void* display_ = nullptr;
};

}  // namespace cdk::test
