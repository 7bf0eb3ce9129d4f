#include "browse/ui_event.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Kinds of this test only, so that their ids are taken here and in this order.
class FirstTestKind : public CUIEventKind<FirstTestKind> {};
class SecondTestKind : public CUIEventKind<SecondTestKind> {};

struct Heard {
  const void* observer;
  int type;
};

class Recorder : public CUIEventObserver {
 public:
  explicit Recorder(std::vector<Heard>& journal) : journal_(journal) {}
  void OnUIEvent(const CUIEventParam* event) override {
    journal_.push_back({this, event->GetEventType()});
    if (on_event) on_event(*event);
  }
  std::function<void(const CUIEventParam&)> on_event;

 private:
  std::vector<Heard>& journal_;
};

TEST(UIEventKindTest, IdsAreTakenInOrderOfFirstRequestAndStay) {
  const int first = FirstTestKind::TypeId();
  const int second = SecondTestKind::TypeId();
  EXPECT_GE(first, 1);
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(FirstTestKind::TypeId(), first);
  EXPECT_EQ(FirstTestKind().GetEventType(), first);
  EXPECT_EQ(SecondTestKind().GetEventType(), second);

  const std::vector<int> ids = {CUIEventViewImageChanged::TypeId(), CUIEventFolderImageCollected::TypeId(),
                                CUIEventViewZoomChanged::TypeId(), first, second};
  for (size_t i = 0; i < ids.size(); ++i)
    for (size_t j = i + 1; j < ids.size(); ++j) EXPECT_NE(ids[i], ids[j]) << i << " " << j;
  EXPECT_EQ(CUIEventViewZoomChanged(2.0f, 0.5f).GetEventType(), CUIEventViewZoomChanged::TypeId());
}

TEST(UIEventBusTest, RegistryExistsOnlyWhileObserversLive) {
  std::vector<Heard> journal;
  ASSERT_FALSE(CUIEventObserver::RegistryExists());
  CUIEventObserver::Broadcast(CUIEventViewImageChanged());  // nobody listens: nothing happens
  {
    Recorder toolbar(journal);
    auto info = std::make_unique<Recorder>(journal);
    EXPECT_EQ(CUIEventObserver::ObserverCount(), 2);
    info.reset();
    EXPECT_EQ(CUIEventObserver::ObserverCount(), 1);
    EXPECT_TRUE(CUIEventObserver::RegistryExists());
  }
  EXPECT_FALSE(CUIEventObserver::RegistryExists());
  CUIEventObserver::Broadcast(CUIEventViewImageChanged());
  EXPECT_TRUE(journal.empty());

  // A window opened again hears the next event.
  Recorder reopened(journal);
  CUIEventObserver::Broadcast(CUIEventViewImageChanged());
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].observer, &reopened);
  EXPECT_EQ(journal[0].type, CUIEventViewImageChanged::TypeId());
}

TEST(UIEventBusTest, EveryObserverHearsOnceInAddressOrder) {
  std::vector<Heard> journal;
  std::vector<std::unique_ptr<Recorder>> observers;
  for (int i = 0; i < 6; ++i) observers.push_back(std::make_unique<Recorder>(journal));
  std::vector<const void*> expected;
  for (const auto& observer : observers) expected.push_back(observer.get());
  std::sort(expected.begin(), expected.end());

  CUIEventObserver::Broadcast(CUIEventFolderImageCollected());
  std::vector<const void*> heard;
  for (const Heard& entry : journal) {
    heard.push_back(entry.observer);
    EXPECT_EQ(entry.type, CUIEventFolderImageCollected::TypeId());
  }
  EXPECT_EQ(heard, expected);
}

TEST(UIEventBusTest, ZoomEventCarriesBothRatiosToTheHandler) {
  std::vector<Heard> journal;
  Recorder toolbar(journal);
  float zoom = 0, fit = 0;
  toolbar.on_event = [&](const CUIEventParam& event) {
    if (event.GetEventType() != CUIEventViewZoomChanged::TypeId()) return;
    const auto& zoom_event = static_cast<const CUIEventViewZoomChanged&>(event);
    zoom = zoom_event.zoom;
    fit = zoom_event.fitZoom;
  };
  CUIEventObserver::Broadcast(CUIEventViewZoomChanged(0.7f, 0.35f));
  EXPECT_FLOAT_EQ(zoom, 0.7f);
  EXPECT_FLOAT_EQ(fit, 0.35f);
}

TEST(UIEventBusTest, CopyOfAnObserverListensOnItsOwn) {
  std::vector<Heard> journal;
  auto original = std::make_unique<Recorder>(journal);
  Recorder copy(*original);
  EXPECT_EQ(CUIEventObserver::ObserverCount(), 2);
  original.reset();
  CUIEventObserver::Broadcast(CUIEventViewImageChanged());
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].observer, &copy);
}

// A handler that closes windows (its own included) must not make the broadcast call a destroyed
// observer or walk a deleted registry.
TEST(UIEventBusTest, ObserversClosedByAHandlerAreSkipped) {
  struct Case {
    const char* name;
    bool close_self;
  };
  for (const Case& c : {Case{"closes the others", false}, Case{"closes everyone", true}}) {
    SCOPED_TRACE(c.name);
    std::vector<Heard> journal;
    std::vector<Recorder*> live;
    for (int i = 0; i < 4; ++i) live.push_back(new Recorder(journal));
    std::sort(live.begin(), live.end());
    Recorder* closer = live[1];
    closer->on_event = [&, closer](const CUIEventParam&) {
      for (Recorder*& observer : live) {
        if (observer == closer) continue;
        if (observer != live[0]) {
          delete observer;
          observer = nullptr;
        }
      }
      if (c.close_self) {
        delete live[0];
        live[0] = nullptr;
        live[1] = nullptr;
        delete closer;
      }
    };
    CUIEventObserver::Broadcast(CUIEventViewImageChanged());
    ASSERT_EQ(journal.size(), 2u);  // the first (already called) and the closer, nobody after
    EXPECT_EQ(journal[1].observer, closer);
    EXPECT_EQ(CUIEventObserver::ObserverCount(), c.close_self ? 0 : 2);
    EXPECT_EQ(CUIEventObserver::RegistryExists(), !c.close_self);
    for (Recorder* observer : live) delete observer;
    EXPECT_FALSE(CUIEventObserver::RegistryExists());
  }
}

}  // namespace
