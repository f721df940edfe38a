// The ray batch: rays asked for in the routine step are cast together once the step's routines
// have run, on the job system's threads, and handed back in the order asked, with the hits an
// immediate cast gives; the same for any number of threads. A delivery may ask for more (the next
// batch); outside the routine step, or with batching off, a ray is cast and handed back at once;
// a routine stopped while its ray waits is never resumed.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/JobPool.h"
#include "platform/core/Scheduler.h"
#include "platform/core/TypeRegistry.h"
#include "platform/physics/Collider.h"
#include "helpers/TestRandom.h"
#include "platform/physics/Physics.h"

namespace vm {

/// Asks for rays from a routine: a fan of them, each delivery recorded as "index:collider@distance".
class RayAsker : public Behaviour {
    VM_BEHAVIOUR(RayAsker, Behaviour)

public:
    std::vector<RayRequest> rays;
    std::vector<std::string> delivered;
    bool followUp = false;         // the first delivery asks for one more ray
    bool deliveredBeforeReturn = false;

    static std::string describe(size_t i, const std::vector<RayHit>& hits) {
        std::string s = std::to_string(i) + ":";
        for (const RayHit& h : hits) {
            uint32_t bits = 0;
            std::memcpy(&bits, &h.distance, sizeof bits);
            s += h.collider->name() + "@" + std::to_string(bits) + ",";
        }
        return s;
    }
    void ask() {
        Physics* physics = engine().service<Physics>();
        for (size_t i = 0; i < rays.size(); ++i) {
            const size_t before = delivered.size();
            physics->castInBatch(rays[i], [this, i, physics](const std::vector<RayHit>& hits) {
                delivered.push_back(describe(i, hits));
                if (followUp && i == 0)
                    physics->castInBatch(rays[1], [this](const std::vector<RayHit>& more) { delivered.push_back(describe(1000, more)); });
            });
            if (i == 0) deliveredBeforeReturn = delivered.size() > before;
        }
    }
    Routine AskOnce() {
        co_await WaitSeconds{0.0};
        ask();
    }
};
VM_REGISTER(RayAsker)
void RayAsker::describe(TypeBuilder<RayAsker>&) {}

namespace {

using vm::testing::Lcg;

/// A yard of boxes and capsules on a few layers, and an asker with 300 rays through it.
struct Yard {
    Engine engine;
    Physics* physics;
    RayAsker* asker;
    explicit Yard(int threads) : engine(EngineOptions{.threads = threads}) {
        physics = engine.addService(std::make_unique<Physics>(engine));
        Lcg rnd{5u};
        for (int i = 0; i < 150; ++i) {
            SceneObject& o = engine.create("thing" + std::to_string(i));
            o.setLayer(i % 3);
            o.node().setPosition({rnd.range(-40, 40), rnd.range(0, 4), rnd.range(-40, 40)});
            if (i % 2) {
                o.add<BoxCollider>()->size = {rnd.range(0.5f, 4), rnd.range(0.5f, 4), rnd.range(0.5f, 4)};
            } else {
                auto* c = o.add<CapsuleCollider>();
                c->radius = 0.4f;
                c->height = 1.8f;
            }
        }
        asker = engine.create("Asker").add<RayAsker>();
        for (int i = 0; i < 300; ++i) {
            const Vec3 from{rnd.range(-45, 45), rnd.range(0, 3), rnd.range(-45, 45)};
            const Vec3 dir = Vec3{rnd.range(-1, 1), rnd.range(-0.1f, 0.1f), rnd.range(-1, 1)}.normalized();
            asker->rays.push_back({from, dir, rnd.range(5, 120), LayerMask(i % 4 ? 0b011u : ~0u), i % 3 == 0});
        }
        engine.tick();  // everything joins the world
    }
    /// What an immediate cast of each ray finds, in the same words.
    std::vector<std::string> immediate() const {
        std::vector<std::string> out;
        for (size_t i = 0; i < asker->rays.size(); ++i) {
            const RayRequest& q = asker->rays[i];
            std::vector<RayHit> hits;
            if (q.allHits) {
                physics->raycastAll(q.origin, q.direction, hits, q.maxDistance, q.mask);
            } else {
                RayHit h;
                if (physics->raycast(q.origin, q.direction, h, q.maxDistance, q.mask)) hits.push_back(h);
            }
            out.push_back(RayAsker::describe(i, hits));
        }
        return out;
    }
};

TEST(RayBatch, RoutineRaysComeBackInOrderWithTheHitsOfAnImmediateCastForAnyThreads) {
    std::vector<std::string> first;
    for (int threads : {1, 2, 4, 8}) {
        SCOPED_TRACE(threads);
        Yard yard(threads);
        ASSERT_EQ(yard.engine.jobs().threads(), threads);
        yard.asker->followUp = true;
        yard.asker->startRoutine(yard.asker->AskOnce());
        yard.engine.tick();
        const std::vector<std::string>& got = yard.asker->delivered;
        EXPECT_FALSE(yard.asker->deliveredBeforeReturn);
        // All 300 in the order asked, then the one a delivery asked for, in a second batch.
        std::vector<std::string> expected = yard.immediate();
        ASSERT_EQ(got.size(), expected.size() + 1);
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.end() - 1), expected);
        EXPECT_EQ(got.back().substr(0, 5), "1000:");
        EXPECT_EQ(got.back().substr(5), expected[1].substr(2));
        EXPECT_EQ(yard.physics->rayBatchStats().batches, 2u);
        EXPECT_EQ(yard.physics->rayBatchStats().rays, 301u);
        // Something was hit, and not everything: the comparison means something.
        size_t hitting = 0;
        for (const std::string& s : expected) hitting += s.find('@') != std::string::npos;
        EXPECT_GT(hitting, 50u);
        EXPECT_LT(hitting, 300u);
        if (first.empty()) first = got;
        else EXPECT_EQ(got, first);
    }
}

TEST(RayBatch, OutsideTheRoutineStepOrWithBatchingOffARayComesBackAtOnce) {
    Yard yard(4);
    yard.asker->rays.resize(2);
    yard.asker->ask();  // between frames
    EXPECT_TRUE(yard.asker->deliveredBeforeReturn);
    EXPECT_EQ(yard.asker->delivered.size(), 2u);

    yard.asker->delivered.clear();
    yard.physics->setRayBatching(false);
    yard.asker->startRoutine(yard.asker->AskOnce());
    yard.engine.tick();
    EXPECT_TRUE(yard.asker->deliveredBeforeReturn);
    EXPECT_EQ(yard.asker->delivered, yard.immediate());
    EXPECT_EQ(yard.physics->rayBatchStats().batches, 0u);
}

/// Waits in a routine for one batched ray, as the NPCs' sight test does.
struct AwaitRay {
    Physics& physics;
    RayRequest ray;
    std::vector<RayHit>& out;
    bool await_ready() {
        if (physics.batchOpen()) return false;
        physics.raycastAll(ray.origin, ray.direction, out, ray.maxDistance, ray.mask);
        return true;
    }
    void await_suspend(Routine::Handle h) {
        Scheduler* s = h.promise().scheduler;
        const Scheduler::Parked parked = s->park(h.promise().slot);
        std::vector<RayHit>* dest = &out;
        physics.castInBatch(ray, [s, parked, dest](const std::vector<RayHit>& hits) {
            *dest = hits;
            s->unpark(parked);
        });
    }
    void await_resume() const noexcept {}
};

class RayWaiter : public Behaviour {
    VM_BEHAVIOUR(RayWaiter, Behaviour)

public:
    std::vector<RayHit> hits;
    std::vector<std::string> story;
    RoutineHandle looking;
    Routine Look(RayRequest ray) {
        story.push_back("asked");
        co_await AwaitRay{*engine().service<Physics>(), ray, hits};
        story.push_back("saw " + std::to_string(hits.size()) + " in frame " + std::to_string(engine().frameCount()));
    }
};
VM_REGISTER(RayWaiter)
void RayWaiter::describe(TypeBuilder<RayWaiter>&) {}

TEST(RayBatch, AWaitingRoutineGoesOnInTheSameFrameUnlessStoppedMeanwhile) {
    Yard yard(2);
    auto* waiter = yard.engine.create("Waiter").add<RayWaiter>();
    const RayRequest ray{{-50, 1, 0}, {1, 0, 0}, 200, LayerMask(), true};
    std::vector<RayHit> expected;
    yard.physics->raycastAll(ray.origin, ray.direction, expected, ray.maxDistance, ray.mask);
    ASSERT_FALSE(expected.empty());

    // Started between frames it casts at once; the next one, from the routine step, waits for the batch.
    waiter->startRoutine(waiter->Look(ray));
    const uint64_t frame = yard.engine.frameCount();
    EXPECT_EQ(waiter->story, (std::vector<std::string>{"asked", "saw " + std::to_string(expected.size()) + " in frame " + std::to_string(frame)}));
    waiter->story.clear();
    struct Starter {
        static Routine Later(RayWaiter& w, RayRequest r) {
            co_await WaitSeconds{0.0};
            w.looking = w.startRoutine(w.Look(r));
        }
    };
    waiter->startRoutine(Starter::Later(*waiter, ray));
    yard.engine.tick();
    EXPECT_EQ(waiter->story, (std::vector<std::string>{"asked", "saw " + std::to_string(expected.size()) + " in frame " + std::to_string(frame + 1)}));

    // Stopped before the batch is cast: never resumed.
    waiter->story.clear();
    struct AskThenStop {
        static Routine Run(RayWaiter& w, RayRequest r) {
            co_await WaitSeconds{0.0};
            w.looking = w.startRoutine(w.Look(r));
            w.stopRoutine(w.looking);
            w.story.push_back("stopped");
        }
    };
    waiter->startRoutine(AskThenStop::Run(*waiter, ray));
    yard.engine.tick();
    yard.engine.tick();
    EXPECT_EQ(waiter->story, (std::vector<std::string>{"asked", "stopped"}));
}

}  // namespace
}  // namespace vm
