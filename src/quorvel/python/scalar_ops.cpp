#include "quorvel/python/scalar_ops.hpp"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>

#include "quorvel/capi/borrow.hpp"
#include "quorvel/capi/errors.hpp"
#include "quorvel/capi/once.hpp"
#include "quorvel/capi/py_ref.hpp"
#include "quorvel/engine/equality.hpp"
#include "quorvel/python/args.hpp"
#include "quorvel/python/item_proxy.hpp"
#include "quorvel/python/reference_frame.hpp"
#include "quorvel/python/scalar_proxy.hpp"

namespace scalar_ops {

namespace {

using item_proxy::ItemProxy;
using py::ClaimMode;
using py::PyRef;

// A name object, made once. The module and the callable it names are looked up at every call,
// so a program that replaces one sees its replacement used.
class Name {
  public:
    explicit constexpr Name(const char* text) noexcept : text_(text) {}
    Name(const Name&) = delete;
    Name& operator=(const Name&) = delete;

    // Borrowed; null with the Python error set.
    PyObject* get() noexcept {
        return py::get_or_publish(slot_,
                                  [&] { return PyRef::steal(PyUnicode_InternFromString(text_)); });
    }

  private:
    const char* text_;
    std::atomic<PyObject*> slot_{nullptr};
};

Name kOperator{"operator"};
Name kBuiltins{"builtins"};
Name kMath{"math"};

Name kAdd{"add"};
Name kSub{"sub"};
Name kMul{"mul"};
Name kMod{"mod"};
Name kTrueDiv{"truediv"};
Name kFloorDiv{"floordiv"};
Name kContains{"contains"};
Name kNeg{"neg"};
Name kPos{"pos"};
Name kAbs{"abs"};
Name kInvert{"invert"};
Name kIndex{"index"};
Name kInt{"int"};
Name kFloat{"float"};
Name kPow{"pow"};
Name kFloor{"floor"};
Name kCeil{"ceil"};
Name kFormat{"__format__"};

// What `hash()` gives every NaN: a float NaN hashes by its identity, which differs between two
// reads of one reference. The interpreter's own fixed NaN hash (sys.hash_info.nan).
constexpr Py_hash_t kNanHash = 0;

ItemProxy& as_proxy(PyObject* obj) noexcept {
    return *reinterpret_cast<ItemProxy*>(obj);
}

bool is_scalar(PyObject* obj) noexcept {
    return py::is_instance(obj, scalar_proxy::kScalarItemClass);
}

bool check_self(PyObject* self) noexcept {
    return py::check_receiver(self, scalar_proxy::kScalarItemClass);
}

// `import <module>`: the entry in sys.modules when there is one, else a real import.
PyRef import_by_name(Name& module) noexcept {
    PyObject* name = module.get();
    if (name == nullptr) return {};
    PyRef found = PyRef::steal(PyImport_GetModule(name));
    if (found && found.get() != Py_None) return found;
    if (PyErr_Occurred()) return {};
    return PyRef::steal(PyImport_Import(name));
}

// `<module>.<callable>`, looked up now.
PyRef callable_in(Name& module, Name& callable) noexcept {
    PyRef found = import_by_name(module);
    if (!found) return {};
    PyObject* name = callable.get();
    if (name == nullptr) return {};
    return PyRef::steal(PyObject_GetAttr(found.get(), name));
}

template <std::size_t N>
PyObject* call_in(Name& module, Name& callable, PyObject* const (&args)[N]) noexcept {
    PyRef fn = callable_in(module, callable);
    if (!fn) return nullptr;
    return PyObject_Vectorcall(fn.get(), args, N, nullptr);
}

PyObject* py_binop(Name& name, PyObject* a, PyObject* b) noexcept {
    PyObject* const args[] = {a, b};
    return call_in(kOperator, name, args);
}

// The value a reference names now, read under the reference's shared claim, which is kept
// until the value is dropped. A refused claim is RuntimeError, never "not my operand": the
// interpreter would then answer without the value.
struct Current {
    py::SharedClaim claim;
    PyRef value;  // dropped before the claim is released
};

std::optional<Current> current(PyObject* self) noexcept {
    ItemProxy& ref = as_proxy(self);
    auto claim = py::claim<ClaimMode::Shared>(&ref);
    if (!claim) return std::nullopt;
    PyRef value = PyRef::steal(item_proxy::value_of(ref));
    if (!value) return std::nullopt;
    return Current{std::move(*claim), std::move(value)};
}

// An `Item` operand stands for its current plain value; anything else for itself.
PyRef resolved(PyObject* x) noexcept {
    if (!item_proxy::is_item(x)) return PyRef::new_ref(x);
    ItemProxy& ref = as_proxy(x);
    auto claim = py::claim<ClaimMode::Shared>(&ref);
    if (!claim) return {};
    return PyRef::steal(item_proxy::value_of(ref));
}

template <Name& Module, Name& Callable>
PyObject* unary(PyObject* self) noexcept {
    return py::guarded([&]() -> PyObject* {
        if (!check_self(self)) return nullptr;
        auto v = current(self);
        if (!v) return nullptr;
        PyObject* const args[] = {v->value.get()};
        return call_in(Module, Callable, args);
    });
}

// The left operand's value first; when that answers NotImplemented (or the left operand is no
// `ScalarItem`), the right operand's value. With two references the left step passes the right
// reference on, and the interpreter's dispatch brings it back here for the right step.
template <Name& Op>
PyObject* binary(PyObject* left, PyObject* right) noexcept {
    return py::guarded([&]() -> PyObject* {
        if (is_scalar(left)) {
            auto v = current(left);
            if (!v) return nullptr;
            PyObject* result = py_binop(Op, v->value.get(), right);
            if (result != Py_NotImplemented) return result;
            Py_DECREF(result);
        }
        if (is_scalar(right)) {
            auto v = current(right);
            if (!v) return nullptr;
            return py_binop(Op, left, v->value.get());
        }
        Py_RETURN_NOTIMPLEMENTED;
    });
}

// builtins.pow(a, b) or builtins.pow(a, b, m), the modulus resolved when it is a reference.
PyObject* call_pow(PyObject* a, PyObject* b, PyObject* modulus) noexcept {
    PyRef pow = callable_in(kBuiltins, kPow);
    if (!pow) return nullptr;
    if (modulus == Py_None) {
        PyObject* const args[] = {a, b};
        return PyObject_Vectorcall(pow.get(), args, 2, nullptr);
    }
    PyRef m = resolved(modulus);
    if (!m) return nullptr;
    PyObject* const args[] = {a, b, m.get()};
    return PyObject_Vectorcall(pow.get(), args, 3, nullptr);
}

}  // namespace

PyObject* add(PyObject* left, PyObject* right) noexcept {
    return binary<kAdd>(left, right);
}
PyObject* subtract(PyObject* left, PyObject* right) noexcept {
    return binary<kSub>(left, right);
}
PyObject* multiply(PyObject* left, PyObject* right) noexcept {
    return binary<kMul>(left, right);
}
PyObject* remainder(PyObject* left, PyObject* right) noexcept {
    return binary<kMod>(left, right);
}
PyObject* true_divide(PyObject* left, PyObject* right) noexcept {
    return binary<kTrueDiv>(left, right);
}
PyObject* floor_divide(PyObject* left, PyObject* right) noexcept {
    return binary<kFloorDiv>(left, right);
}

// A reference given only as the modulus is not taken: the operation is the operands' own.
PyObject* power(PyObject* left, PyObject* right, PyObject* modulus) noexcept {
    return py::guarded([&]() -> PyObject* {
        if (is_scalar(left)) {
            auto v = current(left);
            if (!v) return nullptr;
            PyObject* result = call_pow(v->value.get(), right, modulus);
            if (result != Py_NotImplemented) return result;
            Py_DECREF(result);
        }
        if (is_scalar(right)) {
            auto v = current(right);
            if (!v) return nullptr;
            return call_pow(left, v->value.get(), modulus);
        }
        Py_RETURN_NOTIMPLEMENTED;
    });
}

PyObject* negative(PyObject* self) noexcept {
    return unary<kOperator, kNeg>(self);
}
PyObject* positive(PyObject* self) noexcept {
    return unary<kOperator, kPos>(self);
}
PyObject* absolute(PyObject* self) noexcept {
    return unary<kOperator, kAbs>(self);
}
PyObject* invert(PyObject* self) noexcept {
    return unary<kOperator, kInvert>(self);
}
PyObject* index(PyObject* self) noexcept {
    return unary<kOperator, kIndex>(self);
}
// int() and float() as the interpreter's builtins do them, so a string value is parsed.
PyObject* to_int(PyObject* self) noexcept {
    return unary<kBuiltins, kInt>(self);
}
PyObject* to_float(PyObject* self) noexcept {
    return unary<kBuiltins, kFloat>(self);
}
// Without these, math.floor and math.ceil would go through float() and round an integer past
// 2**53; the value's own math.floor keeps an integer exact and a float as Python rounds it.
PyObject* floor(PyObject* self, PyObject*) noexcept {
    return unary<kMath, kFloor>(self);
}
PyObject* ceil(PyObject* self, PyObject*) noexcept {
    return unary<kMath, kCeil>(self);
}

int contains(PyObject* self, PyObject* x) noexcept {
    return py::guarded([&]() -> int {
        if (!check_self(self)) return -1;
        auto v = current(self);
        if (!v) return -1;
        PyRef operand = resolved(x);
        if (!operand) return -1;
        PyRef answer = PyRef::steal(py_binop(kContains, v->value.get(), operand.get()));
        if (!answer) return -1;
        if (PyBool_Check(answer.get())) return answer.get() == Py_True ? 1 : 0;
        return PyObject_IsTrue(answer.get());
    });
}

Py_hash_t hash(PyObject* self) noexcept {
    return py::guarded([&]() -> Py_hash_t {
        if (!check_self(self)) return -1;
        auto v = current(self);
        if (!v) return -1;
        PyObject* value = v->value.get();
        if (PyFloat_CheckExact(value) && std::isnan(PyFloat_AS_DOUBLE(value))) return kNanHash;
        return PyObject_Hash(value);
    });
}

PyObject* richcompare(PyObject* self, PyObject* other, int op) noexcept {
    return py::guarded([&]() -> PyObject* {
        if (!is_scalar(self)) Py_RETURN_NOTIMPLEMENTED;
        if (op == Py_NE) {
            // The full == comparison, the other operand's own __eq__ included.
            PyRef eq = PyRef::steal(PyObject_RichCompare(self, other, Py_EQ));
            if (!eq) return nullptr;
            const int truth = PyObject_IsTrue(eq.get());
            if (truth < 0) return nullptr;
            return PyBool_FromLong(!truth);
        }
        switch (op) {
            case Py_EQ: {
                // Structural: the item against the other object, as Item compares.
                const int eq = reference_frame::reading(
                    scalar_proxy::kScalarItemClass, self,
                    [&](const dravine::Item& item) { return equality::item_eq(item, other); });
                if (eq < 0) return nullptr;
                return PyBool_FromLong(eq);
            }
            case Py_LT:
            case Py_LE:
            case Py_GT:
            case Py_GE: {
                // The other operand as it is: two references meet in its reflected comparison.
                auto v = current(self);
                if (!v) return nullptr;
                return PyObject_RichCompare(v->value.get(), other, op);
            }
            default:
                py::set_internal_failure("invalid compareop");
                return nullptr;
        }
    });
}

PyObject* getattro(PyObject* self, PyObject* name) noexcept {
    return py::guarded([&]() -> PyObject* {
        if (!check_self(self)) return nullptr;
        if (PyObject* found = PyObject_GenericGetAttr(self, name)) return found;
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return nullptr;
        PyErr_Clear();
        auto v = current(self);
        if (!v) return nullptr;
        if (PyObject* found = PyObject_GetAttr(v->value.get(), name)) return found;
        if (!py::discard_ordinary_error()) return nullptr;
        PyRef type_name = PyRef::steal(PyType_GetName(Py_TYPE(v->value.get())));
        if (!type_name) {
            if (!py::discard_ordinary_error()) return nullptr;
            type_name = PyRef::steal(PyUnicode_FromString("unknown"));
            if (!type_name) return nullptr;
        }
        PyErr_Format(PyExc_AttributeError, "'ScalarItem' wrapping %U has no attribute '%U'",
                     type_name.get(), name);
        return nullptr;
    });
}

PyObject* format(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                 PyObject* kwnames) noexcept {
    return py::guarded([&]() -> PyObject* {
        static constexpr py::Param params[] = {{"spec"}};
        static constexpr py::Signature sig{"ScalarItem.__format__()", params};
        auto bound =
            py::bind_method(scalar_proxy::kScalarItemClass, self, sig, args, nargs, kwnames);
        if (!bound) return nullptr;
        ItemProxy& ref = as_proxy(self);
        auto claim = py::claim<ClaimMode::Shared>(&ref);
        if (!claim) return nullptr;
        PyObject* spec = (*bound)[0];
        if (!py::convert_arg("spec", spec, py::to_text)) return nullptr;
        PyRef value = PyRef::steal(item_proxy::value_of(ref));
        if (!value) return nullptr;
        PyObject* name = kFormat.get();
        if (name == nullptr) return nullptr;
        PyRef method = PyRef::steal(PyObject_GetAttr(value.get(), name));
        if (!method) return nullptr;
        return PyObject_CallOneArg(method.get(), spec);
    });
}

}  // namespace scalar_ops
