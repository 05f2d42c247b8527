// The parts of a function's declared type, so that a forwarding function is
// declared from the header's own prototype: a header change shows here as a
// compile error rather than as a silently wrong forward.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>

namespace orvel::bridge {

template <typename F>
struct Signature;
#if defined(_WIN32) && !defined(_WIN64)
template <typename R, typename... A>
struct Signature<R(__stdcall*)(A...)> {
    using Result = R;
    using Args = std::tuple<A...>;
};
#else
template <typename R, typename... A>
struct Signature<R (*)(A...)> {
    using Result = R;
    using Args = std::tuple<A...>;
};
#endif

template <typename Fn>
using Result = typename Signature<Fn>::Result;
template <typename Fn, std::size_t I>
using Arg = std::tuple_element_t<I, typename Signature<Fn>::Args>;
template <typename Fn>
constexpr std::size_t kArgCount = std::tuple_size_v<typename Signature<Fn>::Args>;
template <auto F>
using ResultOf = Result<decltype(F)>;
template <auto F, std::size_t I>
using ArgOf = Arg<decltype(F), I>;

// Whether F's first parameter is a buffer for text it hands back.
template <typename Args>
struct FirstIsPointer : std::false_type {};
template <typename First, typename... Rest>
struct FirstIsPointer<std::tuple<First, Rest...>> : std::is_pointer<First> {};
template <typename Fn>
constexpr bool kTakesText = FirstIsPointer<typename Signature<Fn>::Args>::value;

// Parameter lists of one to three arguments, named a0.. and sent as words.
#define ORVEL_BRIDGE_PARAMS_0(f)
#define ORVEL_BRIDGE_PARAMS_1(f) ::orvel::bridge::ArgOf<&::f, 0> a0
#define ORVEL_BRIDGE_PARAMS_2(f) ORVEL_BRIDGE_PARAMS_1(f), ::orvel::bridge::ArgOf<&::f, 1> a1
#define ORVEL_BRIDGE_PARAMS_3(f) ORVEL_BRIDGE_PARAMS_2(f), ::orvel::bridge::ArgOf<&::f, 2> a2
#define ORVEL_BRIDGE_COMMA_0
#define ORVEL_BRIDGE_COMMA_1 ,
#define ORVEL_BRIDGE_COMMA_2 ,
#define ORVEL_BRIDGE_COMMA_3 ,
#define ORVEL_BRIDGE_NAMES_0
#define ORVEL_BRIDGE_NAMES_1 a0
#define ORVEL_BRIDGE_NAMES_2 a0, a1
#define ORVEL_BRIDGE_NAMES_3 a0, a1, a2

// A result of R from the 64 bits that came back.
template <typename R>
R ResultFrom(std::uint64_t bits) {
    if constexpr (std::is_void_v<R>)
        return;
    else
        return static_cast<R>(bits);
}

}  // namespace orvel::bridge
