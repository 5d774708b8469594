/*
 * Hides a callable of any fitting type behind a heap-allocated Concept, whose virtual call
 * forwards to the stored object. Moving a UniqueFunction hands over the pointer alone, so the
 * callable stays where it was built.
 */
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace quorbel {

template <class Signature>
class UniqueFunction;

// A move-only callable: holds lambdas that own move-only state (coroutine handles, promises).
template <class R, class... Args>
class UniqueFunction<R(Args...)> {
public:
    UniqueFunction() = default;
    UniqueFunction(std::nullptr_t) {}

    // Without the first condition, a non-const UniqueFunction lvalue would pick this template over
    // the deleted copy constructor. The second rejects callables that do not fit the signature.
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, UniqueFunction> &&
                                                std::is_invocable_r_v<R, F&, Args...>>>
    UniqueFunction(F&& f) : callable_(std::make_unique<Model<std::decay_t<F>>>(std::forward<F>(f))) {}

    UniqueFunction(UniqueFunction&&) noexcept = default;
    UniqueFunction& operator=(UniqueFunction&&) noexcept = default;
    UniqueFunction(const UniqueFunction&) = delete;
    UniqueFunction& operator=(const UniqueFunction&) = delete;

    explicit operator bool() const { return static_cast<bool>(callable_); }

    // Must not be called while empty; a default-constructed object holds no callable, nor does a
    // moved-from one.
    R operator()(Args... args) { return callable_->call(std::forward<Args>(args)...); }

private:
    struct Concept {
        virtual ~Concept() = default;
        virtual R call(Args... args) = 0;
    };
    template <class F>
    struct Model final : Concept {
        explicit Model(F&& f) : f(std::move(f)) {}
        explicit Model(const F& f) : f(f) {}
        R call(Args... args) override { return f(std::forward<Args>(args)...); }
        F f;
    };
    std::unique_ptr<Concept> callable_;
};

}  // namespace quorbel
