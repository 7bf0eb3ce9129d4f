#pragma once
// The in-process event bus that tells the secondary windows (toolbar, title bar, information window)
// about changes of the main image view, without the view knowing who listens.
//
// Synchronous and single-threaded: everything runs on the user-interface thread. An observer
// registers itself when constructed and unregisters when destroyed; a sender builds an event on its
// stack and broadcasts it, and every registered observer has handled it when Broadcast returns.

// The base of every event. Each kind has a process-wide id, handed out the first time the kind is
// asked for it (1, 2, 3, ... in that order); listeners compare against Kind::TypeId(), never a number.
class CUIEventParam {
 public:
  virtual ~CUIEventParam() = default;
  virtual int GetEventType() const = 0;

 protected:
  // The next id from the process-wide counter (starts at 1).
  static int TakeNextTypeId();
};

// Gives a kind its id once, on first request, and answers it from then on.
template <typename Kind>
class CUIEventKind : public CUIEventParam {
 public:
  static int TypeId() {
    static const int id = TakeNextTypeId();
    return id;
  }
  int GetEventType() const override { return TypeId(); }
};

// The file on screen changed (loaded or not).
class CUIEventViewImageChanged : public CUIEventKind<CUIEventViewImageChanged> {};

// The folder list or the position in it changed.
class CUIEventFolderImageCollected : public CUIEventKind<CUIEventFolderImageCollected> {};

// The zoom changed the displayed size of the picture.
class CUIEventViewZoomChanged : public CUIEventKind<CUIEventViewZoomChanged> {
 public:
  CUIEventViewZoomChanged(float zoom_ratio, float fit_ratio) : zoom(zoom_ratio), fitZoom(fit_ratio) {}
  float zoom;     // 1.0 = one image pixel per screen pixel
  float fitZoom;  // the view's fit-to-window ratio
};

// The base of every listener; a window that listens takes it as an additional base.
class CUIEventObserver {
 public:
  CUIEventObserver();
  // A copy is a listener of its own.
  CUIEventObserver(const CUIEventObserver&);
  CUIEventObserver& operator=(const CUIEventObserver&) { return *this; }
  virtual ~CUIEventObserver();

  // event is valid only during the call.
  virtual void OnUIEvent(const CUIEventParam* event) = 0;

  // Calls every registered observer in ascending address order. An observer destroyed by an
  // earlier handler of the same broadcast is skipped; one created during it hears from the next.
  static void Broadcast(const CUIEventParam& event);

  // How many observers are registered; the registry exists only while this is above 0.
  static int ObserverCount();
  static bool RegistryExists();
};
