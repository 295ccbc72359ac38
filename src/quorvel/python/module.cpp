// The module `quorvel`: its definition, the exec step that adds the eight classes, and their
// registration with collections.abc.

#include <Python.h>

#include <array>
#include <string_view>

#include "quorvel/capi/critical_section.hpp"
#include "quorvel/capi/errors.hpp"
#include "quorvel/capi/py_ref.hpp"
#include "quorvel/python/dict_proxy.hpp"
#include "quorvel/python/document.hpp"
#include "quorvel/python/item_proxy.hpp"
#include "quorvel/python/list_proxy.hpp"
#include "quorvel/python/operand_services.hpp"
#include "quorvel/python/scalar_proxy.hpp"
#include "quorvel/python/views.hpp"

namespace {

using py::PyRef;

// Run as module code in a private globals dict where the underscore names are bound to the
// classes; registering them as virtual subclasses makes `isinstance(obj, MutableSequence)` true
// for a ListItem and so on.
constexpr std::string_view ABC_REGISTRATION =
    "from collections.abc import KeysView, ValuesView, ItemsView, MutableMapping, "
    "MutableSequence\n"
    "KeysView.register(_KV)\n"
    "ValuesView.register(_VV)\n"
    "ItemsView.register(_IV)\n"
    "MutableMapping.register(_Doc)\n"
    "MutableMapping.register(_DI)\n"
    "MutableSequence.register(_LI)\n";
// Ties the text to its length, so any edit to the registration source must also update this count.
static_assert(ABC_REGISTRATION.size() == 254);

// A module attribute name and the accessor that makes or returns that class object, null with a
// Python error set on failure.
struct ClassEntry {
    const char* name;
    PyTypeObject* (*get)() noexcept;
};

// The order here is the order the names are appended to `__all__`.
constexpr std::array<ClassEntry, 8> kClasses = {{
    {"Document", &document::document_type},
    {"Item", &item_proxy::item_type},
    {"DictItem", &dict_proxy::dict_item_type},
    {"ListItem", &list_proxy::list_item_type},
    {"ScalarItem", &scalar_proxy::scalar_item_type},
    {"KeysView", &views::keys_view_type},
    {"ValuesView", &views::values_view_type},
    {"ItemsView", &views::items_view_type},
}};

// The module's `__all__`, created empty when missing.
PyRef all_list(PyObject* module) {
    // PyObject_GetOptionalAttrString gives -1 on error, 0 when the attribute is missing (found
    // stays null) and 1 when it is found.
    PyObject* found = nullptr;
    const int status = PyObject_GetOptionalAttrString(module, "__all__", &found);
    if (status < 0) return {};
    PyRef all = PyRef::steal(found);
    if (status == 0) {
        all = PyRef::steal(PyList_New(0));
        if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return {};
    }
    // An existing `__all__` that is not a list, a tuple for instance, is refused with an error
    // instead of being replaced.
    if (!PyList_Check(all.get())) {
        py::set_not_instance(all.get(), "list");
        return {};
    }
    return all;
}

// Making the class comes first: a failure there stops before `__all__` is touched.
bool add_class(PyObject* module, const ClassEntry& entry) {
    PyTypeObject* cls = entry.get();
    if (cls == nullptr) return false;
    PyRef all = all_list(module);
    if (!all) return false;
    PyRef name = PyRef::steal(PyUnicode_FromString(entry.name));
    if (!name) return false;
    // Running the exec step again on one module object (a reload) must not list a name twice.
    const int listed = PySequence_Contains(all.get(), name.get());
    if (listed < 0) return false;
    if (listed == 0 && PyList_Append(all.get(), name.get()) < 0) return false;
    // Binds the class as a module attribute; register_with_abc later reads the classes back from
    // these attributes.
    return PyObject_SetAttr(module, name.get(), reinterpret_cast<PyObject*>(cls)) == 0;
}

// Reads the six classes back from the module, binds them in a fresh dict under the short names the
// source uses, and runs the source there. It must run after add_class, or the attribute lookups
// fail.
bool register_with_abc(PyObject* module) {
    static constexpr std::array<std::array<const char*, 2>, 6> kNames = {{
        {"KeysView", "_KV"},
        {"ValuesView", "_VV"},
        {"ItemsView", "_IV"},
        {"Document", "_Doc"},
        {"DictItem", "_DI"},
        {"ListItem", "_LI"},
    }};
    std::array<PyRef, kNames.size()> classes;
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        classes[i] = PyRef::steal(PyObject_GetAttrString(module, kNames[i][0]));
        if (!classes[i]) return false;
    }
    PyRef globals = PyRef::steal(PyDict_New());
    if (!globals) return false;
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (PyDict_SetItemString(globals.get(), kNames[i][1], classes[i].get()) < 0) return false;
    }
    PyRef code = PyRef::steal(
        Py_CompileStringExFlags(ABC_REGISTRATION.data(), "<string>", Py_file_input, nullptr, -1));
    if (!code) return false;
    {
        // Locks the dict so the test for `__builtins__` and its insertion happen as one step even
        // without the GIL.
        py::CriticalSection section(globals.get());
        const int has_builtins = PyDict_ContainsString(globals.get(), "__builtins__");
        if (has_builtins < 0) return false;
        if (has_builtins == 0) {
            // The `from ... import` line needs builtins such as `__import__`, so the dict gets the
            // builtins of the calling frame.
            PyRef builtins = PyRef::steal(PyEval_GetFrameBuiltins());
            if (!builtins ||
                PyDict_SetItemString(globals.get(), "__builtins__", builtins.get()) < 0) {
                return false;
            }
        }
    }
    // Only success matters: the module code's result is dropped at once.
    return PyRef::steal(PyEval_EvalCode(code.get(), globals.get(), globals.get())) ? true : false;
}

bool module_body(PyObject* module) {
    // The operand services are installed before any class is added.
    operand_services::install();
    for (const ClassEntry& entry : kClasses) {
        if (!add_class(module, entry)) return false;
    }
    // The package's version, from its one source (pyproject.toml) through the build.
    if (PyModule_AddStringConstant(module, "__version__", QUORVEL_VERSION) < 0) return false;
    // Last, because registration looks up the classes added above.
    return register_with_abc(module);
}

int module_exec(PyObject* module) noexcept {
    return py::guarded([&] {
        // The exec slot should always receive a module object; anything else fails with an error
        // instead of being treated as one.
        if (!PyModule_Check(module)) {
            py::set_not_instance(module, "module");
            return -1;
        }
        return module_body(module) ? 0 : -1;
    });
}

// Multi-phase initialisation: the exec slot runs module_exec on the created module, and returns 0
// on success or -1 with an error set.
PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&module_exec)},
    // The class objects are process-wide, so one interpreter only.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {0, nullptr},
};

// m_size 0 means no per-module state; the slots take the place of a single-phase init.
PyModuleDef MODULE_DEF = {
    PyModuleDef_HEAD_INIT, "quorvel", "", 0, nullptr, module_slots, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_quorvel() {
    // Returns the definition itself; the interpreter then makes the module and runs the exec slot.
    return PyModuleDef_Init(&MODULE_DEF);
}
