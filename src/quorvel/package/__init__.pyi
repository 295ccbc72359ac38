"""Edit TOML documents without disturbing their formatting.

Parse text with ``Document.parse``, read and change values through live references
(``doc["server"]["port"] = 8080``), and write it back with ``as_toml()``: what was not touched
comes back byte for byte.

Types: a subscript returns ``Item``, which offers the operations of every kind of value (tables,
arrays, scalars), so chained edits type-check without narrowing; the call raises at run time
when the value is of another kind. ``isinstance`` narrows an ``Item`` to ``DictItem``,
``ListItem`` or ``ScalarItem``, whose other kinds' methods are marked as absent.
"""

import datetime
from collections.abc import Iterable, Iterator, Mapping
from typing import Any, ClassVar, Final, Protocol, Self, SupportsIndex, TypeAlias, TypeVar, final, overload
from warnings import deprecated

__all__ = ["Document", "Item", "DictItem", "ListItem", "ScalarItem", "KeysView", "ValuesView", "ItemsView"]

__version__: Final[str]
"""The package's version, as its metadata gives it."""

_T = TypeVar("_T")
_T_co = TypeVar("_T_co", covariant=True)

class _Array(Protocol[_T_co]):
    """A list or a tuple (a subclass too), the only sequences stored as arrays. A slice of one
    is a list or a tuple, which tells them from ``bytes``, ``range`` and the other sequences,
    refused at run time. Covariant, so that a ``list[int]`` is an array of storable values."""

    def __len__(self) -> int: ...
    def __iter__(self) -> Iterator[_T_co]: ...
    def __getitem__(self, index: slice, /) -> list[Any] | tuple[Any, ...]: ...

_Scalar: TypeAlias = str | int | float | bool | datetime.datetime | datetime.date | datetime.time
"""The plain value of a scalar: a string, integer, float, boolean, date-time, date or time."""

_Storable: TypeAlias = (
    _Scalar | Item | Document | Mapping[str, _Storable] | _Array[_Storable]
)
"""What can be stored: a value TOML can hold (a mapping becomes a table, a list or tuple an
array, a list of mappings an array of tables), or a reference or document, whose value is
copied. None cannot be stored: TOML has no null; nor can ``bytes`` or another sequence that is
not a list or tuple."""

_Source: TypeAlias = Mapping[str, _Storable] | Document | Item | Iterable[tuple[str, _Storable]]
"""What ``update`` and ``|=`` merge: a mapping, a document, a reference to a table, or
key-value pairs."""

class Document:
    """A TOML document that preserves formatting when edited.

    Create an empty document with ``Document()``, or from a dict with
    ``Document({"key": "value"})``.  To round-trip an existing TOML file
    use ``Document.parse(text)`` which retains comments and whitespace.
    """

    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __init__(self, data: Mapping[str, _Storable] | Document | Item | None = None) -> None:
        """Make a document from a mapping, written in the default style (empty without one).

        A ``dict`` becomes a ``[table]``, a list of dicts an array of tables (``[[name]]``),
        anything else a ``key = value`` line.

        Raises:
            TypeError: "Document() argument must be a mapping or None", for anything that does
                not convert (a key that is not a string, None, a value with no TOML form).
            RecursionError: a value nested more than 80 levels deep.
        """

    @staticmethod
    def parse(text: str) -> Document:
        """Parse a TOML string into a Document, preserving formatting.

        This is the main entry point for editing existing TOML files:
        comments, whitespace, and style are retained so that only the
        values you change are affected when you call ``doc.as_toml()``.

        Raises:
            ValueError: the text is not TOML (TOML 1.1 is read). The message shows the line,
                the column and the line's text. The error also carries ``pos`` (0-based),
                ``lineno`` and ``colno`` (1-based), counted in characters as tomllib's are;
                they are None for an error without a position.
            UnicodeEncodeError: the text holds a lone surrogate.
        """

    def as_toml(self) -> str:
        """Return the document serialised as a TOML string.

        What no edit touched is written back as it was read.
        """

    def fmt(self) -> None:
        """Normalize formatting of the document's top-level entries.

        This only reformats root-level key/value entries. It does not recurse
        into nested tables or arrays; call `.fmt()` on a nested `Item` if you
        want to reformat that value specifically.
        Useful after mutations that leave awkward top-level whitespace.
        Note: comments on formatted root-level entries are removed.
        """

    def clear(self) -> None:
        """Remove every entry of the document.

        Every reference and view taken from the document before becomes stale.
        """

    def __copy__(self) -> Document:
        """Return an independent copy, with the same text."""

    def __deepcopy__(self, _memo: object = None) -> Document:
        """Return an independent copy, with the same text."""

    @property
    def value(self) -> dict[str, Any]:
        """The entire document as a native Python dict."""

    def keys(self) -> KeysView:
        """Return a live view of the top-level keys."""

    def values(self) -> ValuesView:
        """Return a live view of the top-level values, as references."""

    def items(self) -> ItemsView:
        """Return a live view of the top-level (key, reference) pairs."""

    @overload
    def get(self, key: str, /) -> Item | None:
        """Return a reference to the value of ``key``, or None when the key is missing."""

    @overload
    def get(self, key: str, default: _T, /) -> Item | _T:
        """Return a reference to the value of ``key``, or ``default`` when the key is missing."""

    @overload
    def pop(self, key: str, /) -> Any:
        """Remove ``key`` and return its plain value.

        References to the entry and below it become stale.

        Raises:
            KeyError: the key is missing.
        """

    @overload
    def pop(self, key: str, default: _T, /) -> Any | _T:
        """Remove ``key`` and return its plain value, or ``default`` when the key is missing.

        References to the entry and below it become stale.
        """

    def popitem(self) -> tuple[str, Any]:
        """Remove the last top-level entry and return its key and plain value.

        References to the entry and below it become stale.

        Raises:
            KeyError: the document is empty.
        """

    def setdefault(self, key: str, default: _Storable | None = None, /) -> Item:
        """Return a reference to the value of ``key``, storing ``default`` there first if missing.

        Raises:
            TypeError: the key is missing and no default is given (TOML has no null), or the
                default has no TOML form.
        """

    def update(self, other: _Source | None = None, /, **kwargs: _Storable) -> None:
        """Merge the entries of ``other`` and ``kwargs`` into the top level.

        Existing keys keep their place and comment, and references to them and below go
        stale; new keys are added at the end. Nothing changes when a value does not convert.

        Raises:
            TypeError: a key that is not a string, a value with no TOML form, or an ``other``
                that is neither a mapping nor an iterable of pairs.
            ValueError: a pair that is not two items long.
        """

    def __getitem__(self, key: str) -> Item:
        """Return a live reference to the value of ``key``.

        Raises:
            KeyError: the key is missing.
        """

    def __setitem__(self, key: str, value: _Storable) -> None:
        """Store ``value`` under ``key``.

        An existing entry keeps its place, its comment and the spacing around its value;
        references to it and below it go stale. A new key is added at the end.

        Raises:
            TypeError: the value has no TOML form.
            OverflowError: an integer outside 64 bits.
        """

    def __delitem__(self, key: str) -> None:
        """Remove ``key`` with its own comment lines; references to it and below go stale.

        Raises:
            KeyError: the key is missing.
        """

    def __len__(self) -> int:
        """Return the number of top-level entries."""

    def __iter__(self) -> Iterator[str]:
        """Iterate over the top-level keys."""

    def __contains__(self, key: object) -> bool:
        """Return whether ``key`` is a top-level key."""

    def __bool__(self) -> bool:
        """Return whether the document has any entry."""

    def __eq__(self, other: object) -> bool:
        """Compare values: with a document or a mapping, formatting and order ignored."""

    def __or__(self, other: Mapping[str, _Storable] | Document | Item) -> Document:
        """Return a new document: this one with the entries of ``other`` merged in."""

    def __ror__(self, other: Mapping[str, Any]) -> dict[str, Any]:
        """Return a new dict: ``other`` with the document's plain values merged in."""

    def __ior__(self, other: _Source) -> Self:
        """Merge ``other`` into the document, as ``update`` does."""

class Item:
    """A live reference to a TOML value inside a Document.

    Items are obtained by indexing a Document or another Item:

        port = doc["server"]["port"]
        doc["server"]["port"] = 8080

    Every Item is one of three concrete subtypes — ``DictItem`` for tables,
    ``ListItem`` for arrays, or ``ScalarItem`` for plain values — which can
    be narrowed with ``isinstance`` if needed.  Without narrowing, the full
    set of dict-like, list-like, and scalar methods is available directly
    on Item and will raise at runtime if called on the wrong kind.

    Under the hood, an Item is really a path into the Document. An Item can
    become stale when a mutation to the Document changes the value that the
    Item points at.  Using a stale Item raises a ``RuntimeError``.
    """

    __hash__: ClassVar[None]  # type: ignore[assignment]

    # Every kind's operations.

    @staticmethod
    def parse(text: str) -> Item:
        """Parse a TOML value fragment, preserving its representation.

        Use this when you need a specific TOML representation that can't be
        expressed through plain Python types, e.g. hex integers or literal strings:

            doc["mask"] = Item.parse("0xFF")
            doc["msg"]  = Item.parse("'''multi\\nline'''")

        Raises:
            ValueError: the text is not one TOML value (see ``Document.parse``).
        """

    def as_toml(self) -> str:
        """Return the TOML representation of this item."""

    @property
    def value(self) -> Any:
        """The underlying data as a native Python object (int, str, list, dict, etc)."""

    @property
    def comment(self) -> str | None:
        """The comment lines before this entry, or None.

        Set text whose non-empty lines start with ``#`` (each empty line is a blank line), or
        None to remove them. A ValueError names what breaks those rules, or that the entry
        has no line to hold a comment (an implicit table).
        """

    @comment.setter
    def comment(self, value: str | None) -> None: ...
    @property
    def inline_comment(self) -> str | None:
        """The inline comment after this value (e.g. `key = 1 # this part`), or None.

        Set one line starting with ``#``, or None to remove it. A ValueError names what breaks
        those rules; a TypeError that an array of tables takes none.
        """

    @inline_comment.setter
    def inline_comment(self, value: str | None) -> None: ...
    def clear(self) -> None:
        """Remove every entry or element, with their comment lines.

        Every other reference to this value or below it becomes stale; this one stays usable.

        Raises:
            TypeError: the value is a scalar.
        """

    def fmt(self) -> None:
        """Normalize formatting of this item (spacing, trailing commas, etc.).

        Useful after mutations that leave behind awkward whitespace.
        This is shallow - it formats the item itself, not nested sub-tables.
        Note: any comments on the formatted item will be removed.
        """

    @overload
    def __getitem__(self, key: slice) -> list[Item]:
        """Return references to the elements of an array in the slice."""

    @overload
    def __getitem__(self, key: str | SupportsIndex) -> Item:
        """Return a live reference to a table's entry or an array's element.

        Raises:
            KeyError: a table has no such key.
            IndexError: an array index out of range.
            TypeError: a key of the wrong kind, or a scalar.
        """

    @overload
    def __setitem__(self, key: slice, value: Iterable[_Storable]) -> None:
        """Replace the elements of an array in the slice; the elements after it go stale."""

    @overload
    def __setitem__(self, key: str | SupportsIndex, value: _Storable) -> None:
        """Store ``value`` in a table's entry or an array's element, keeping its layout.

        References to a replaced entry or element and below it go stale.

        Raises:
            TypeError: the value has no TOML form, or a key of the wrong kind.
            KeyError, IndexError: as for reading.
        """

    def __delitem__(self, key: str | SupportsIndex | slice) -> None:
        """Remove a table's entry or an array's elements, with their own comment lines.

        References to the entry and below it, or to the elements from the first removed one
        on, go stale.
        """

    def __len__(self) -> int:
        """Return the number of entries or elements.

        Raises:
            TypeError: the value is a scalar.
        """

    def __iter__(self) -> Iterator[Any]:
        """Iterate over a table's keys (``str``) or references to an array's elements."""

    def __contains__(self, item: object) -> bool:
        """Return whether a table has the key, an array has an equal element, or a string
        holds the text."""

    def __bool__(self) -> bool:
        """Return whether the value is non-empty, non-zero or true."""

    def __eq__(self, other: object) -> bool:
        """Compare values: with another reference structurally, with a Python object as its
        value (a string equals only a ``str``, a boolean never a number)."""

    # The operations of tables (DictItem).

    @property
    def implicit(self) -> bool:
        """Whether this table's header is implicit (suppressed in TOML output).

        An implicit table like ``[a]`` in ``[a.b]\\nx = 1`` has no ``[a]``
        header — it exists only because ``a.b`` requires it.  Inline tables
        are never implicit; this always returns ``False`` for them.

        Setting to ``True`` suppresses the header; setting to ``False``
        makes it explicit.  Silently ignored on inline tables.
        """

    @implicit.setter
    def implicit(self, value: bool) -> None: ...
    def keys(self) -> KeysView:
        """Return a live view of a table's keys."""

    def values(self) -> ValuesView:
        """Return a live view of a table's values, as references."""

    def items(self) -> ItemsView:
        """Return a live view of a table's (key, reference) pairs."""

    @overload
    def get(self, key: str, /) -> Item | None:
        """Return a reference to the value of ``key`` in a table, or None when missing."""

    @overload
    def get(self, key: str, default: _T, /) -> Item | _T:
        """Return a reference to the value of ``key`` in a table, or ``default`` when missing."""

    @overload
    def pop(self, index: SupportsIndex = -1, /) -> Any:
        """Remove an element of an array (the last by default) and return its plain value.

        References to the elements from it on go stale.

        Raises:
            IndexError: the array is empty or the index is out of range.
        """

    @overload
    def pop(self, key: str, /) -> Any:
        """Remove ``key`` from a table and return its plain value.

        References to the entry and below it go stale.

        Raises:
            KeyError: the key is missing.
        """

    @overload
    def pop(self, key: str, default: _T, /) -> Any | _T:
        """Remove ``key`` from a table and return its plain value, or ``default`` when missing."""

    def popitem(self) -> tuple[str, Any]:
        """Remove a table's last entry and return its key and plain value.

        Raises:
            KeyError: the table is empty.
        """

    def setdefault(self, key: str, default: _Storable | None = None, /) -> Item:
        """Return a reference to the value of ``key`` in a table, storing ``default`` if missing.

        Raises:
            TypeError: the key is missing and no default is given (TOML has no null).
        """

    def update(self, other: _Source | None = None, /, **kwargs: _Storable) -> None:
        """Merge the entries of ``other`` and ``kwargs`` into a table, as ``Document.update``."""

    def __or__(self, other: Mapping[str, _Storable] | Document | Item) -> DictItem:
        """Return a copy of a table with the entries of ``other`` merged in, in a document of
        its own."""

    def __ror__(self, other: Mapping[str, Any]) -> dict[str, Any]:
        """Return a new dict: ``other`` with the table's plain values merged in."""

    # The operations of arrays (ListItem).

    def append(self, value: _Storable, /) -> None:
        """Add ``value`` at the end of an array, laid out like the elements before it.

        Raises:
            TypeError: the value has no TOML form, or is not a table for an array of tables.
        """

    def insert(self, index: SupportsIndex, value: _Storable, /) -> None:
        """Insert ``value`` before ``index`` in an array; the elements after it go stale."""

    def extend(self, values: Iterable[_Storable], /) -> None:
        """Add every value at the end of an array."""

    def remove(self, value: object, /) -> None:
        """Remove the first element of an array equal to ``value``.

        Raises:
            ValueError: no element is equal.
        """

    def count(self, value: object, /) -> int:
        """Return how many elements of an array are equal to ``value``."""

    def index(self, value: object, start: SupportsIndex | None = None, stop: SupportsIndex | None = None, /) -> int:
        """Return the position of the first element of an array equal to ``value``.

        Raises:
            ValueError: no element is equal.
        """

    def set_multiline(self, *, indent: int = 4) -> None:
        """Format the array as multiline.

        Each element is placed on its own line, indented by *indent*
        spaces, with a trailing comma after the last element.
        Use ``.fmt()`` to collapse back to a single line.

        No-op on empty arrays.  Any comments on the array elements will
        be removed.
        """

    # The operations of scalars (ScalarItem), which act on the value: the results are plain
    # Python objects. The value's own attributes (``.upper()``, ``.year``) need ``.value``
    # for a type checker.

    def __add__(self, other: Any) -> Any:
        """Return the value plus ``other`` (or a new array: an array's elements and ``other``'s)."""

    def __radd__(self, other: Any) -> Any:
        """Return ``other`` plus the value."""

    def __sub__(self, other: Any) -> Any:
        """Return the value minus ``other``."""

    def __rsub__(self, other: Any) -> Any:
        """Return ``other`` minus the value."""

    def __mul__(self, other: Any) -> Any:
        """Return the value times ``other`` (or a new array repeated ``other`` times)."""

    def __rmul__(self, other: Any) -> Any:
        """Return ``other`` times the value."""

    def __truediv__(self, other: Any) -> Any:
        """Return the value divided by ``other``."""

    def __rtruediv__(self, other: Any) -> Any:
        """Return ``other`` divided by the value."""

    def __floordiv__(self, other: Any) -> Any:
        """Return the value floor-divided by ``other``."""

    def __rfloordiv__(self, other: Any) -> Any:
        """Return ``other`` floor-divided by the value."""

    def __mod__(self, other: Any) -> Any:
        """Return the value modulo ``other``."""

    def __rmod__(self, other: Any) -> Any:
        """Return ``other`` modulo the value."""

    def __pow__(self, other: Any, mod: Any = None, /) -> Any:
        """Return the value to the power ``other``."""

    def __rpow__(self, other: Any, mod: Any = None, /) -> Any:
        """Return ``other`` to the power of the value."""

    def __neg__(self) -> Any:
        """Return the negated value."""

    def __pos__(self) -> Any:
        """Return ``+value``."""

    def __abs__(self) -> Any:
        """Return the absolute value."""

    def __invert__(self) -> Any:
        """Return ``~value``."""

    def __lt__(self, other: Any) -> bool:
        """Return ``value < other``."""

    def __le__(self, other: Any) -> bool:
        """Return ``value <= other``."""

    def __gt__(self, other: Any) -> bool:
        """Return ``value > other``."""

    def __ge__(self, other: Any) -> bool:
        """Return ``value >= other``."""

    def __int__(self) -> int:
        """Return ``int(value)``."""

    def __float__(self) -> float:
        """Return ``float(value)``."""

    def __index__(self) -> int:
        """Return the integer value, so that it serves as an index."""

    def __floor__(self) -> int:
        """Return ``math.floor(value)``, exact for an integer."""

    def __ceil__(self) -> int:
        """Return ``math.ceil(value)``, exact for an integer."""

    def __format__(self, spec: str) -> str:
        """Format the value with ``spec``."""

@final
class DictItem(Item):
    """A TOML table or inline table.

    ``isinstance(item, DictItem)`` and
    ``isinstance(item, MutableMapping)`` both work.
    """

    @staticmethod
    def parse(text: str) -> DictItem:
        """Parse an inline table from TOML text, preserving its representation.

        Raises:
            ValueError: the text is not TOML, or not a table.
        """

    @property
    def value(self) -> dict[str, Any]:
        """The table as a native Python dict."""

    # A kind takes fewer keys and values than Item's stubs offer, as at run time: the overrides
    # that narrow them are marked.
    def __getitem__(self, key: str) -> Item:  # type: ignore[override]
        """Return a live reference to the value of ``key``.

        Raises:
            KeyError: the key is missing.
        """

    def __setitem__(self, key: str, value: _Storable) -> None:  # type: ignore[override]
        """Store ``value`` under ``key``, keeping an existing entry's place and comment.

        References to a replaced entry and below it go stale.

        Raises:
            TypeError: the value has no TOML form.
        """

    def __delitem__(self, key: str) -> None:  # type: ignore[override]
        """Remove ``key`` with its own comment lines; references to it and below go stale.

        Raises:
            KeyError: the key is missing.
        """

    def __iter__(self) -> Iterator[str]:
        """Iterate over the keys."""

    def __ior__(self, other: _Source) -> Self:
        """Merge ``other`` into the table, as ``update`` does."""

    @overload
    def pop(self, key: str, /) -> Any:
        """Remove ``key`` and return its plain value; references to it and below go stale.

        Raises:
            KeyError: the key is missing.
        """

    @overload
    def pop(self, key: str, default: _T, /) -> Any | _T:
        """Remove ``key`` and return its plain value, or ``default`` when the key is missing."""

    @deprecated("a table has no append(): only a ListItem has")
    def append(self, value: _Storable, /) -> None:
        """Not on a table: raises AttributeError."""

    @deprecated("a table has no insert(): only a ListItem has")
    def insert(self, index: SupportsIndex, value: _Storable, /) -> None:
        """Not on a table: raises AttributeError."""

    @deprecated("a table has no extend(): only a ListItem has; for tables, update()")
    def extend(self, values: Iterable[_Storable], /) -> None:
        """Not on a table: raises AttributeError."""

    @deprecated("a table has no remove(): only a ListItem has; for tables, del or pop()")
    def remove(self, value: object, /) -> None:
        """Not on a table: raises AttributeError."""

    @deprecated("a table has no count(): only a ListItem has")
    def count(self, value: object, /) -> int:
        """Not on a table: raises AttributeError."""

    @deprecated("a table has no index(): only a ListItem has")
    def index(self, value: object, start: SupportsIndex | None = None, stop: SupportsIndex | None = None, /) -> int:
        """Not on a table: raises AttributeError."""

    @deprecated("a table has no set_multiline(): only a ListItem has")
    def set_multiline(self, *, indent: int = 4) -> None:
        """Not on a table: raises AttributeError."""

@final
class ListItem(Item):
    """A TOML array or array of tables.

    ``isinstance(item, ListItem)`` and
    ``isinstance(item, MutableSequence)`` both work.
    """

    @staticmethod
    def parse(text: str) -> ListItem:
        """Parse an array from TOML text, preserving its representation.

        Raises:
            ValueError: the text is not TOML, or not an array.
        """

    @property
    def value(self) -> list[Any]:
        """The array as a native Python list."""

    @overload
    def __getitem__(self, key: slice) -> list[Item]:
        """Return references to the elements in the slice."""

    @overload
    def __getitem__(self, key: SupportsIndex) -> Item:  # type: ignore[overload-overlap]
        """Return a live reference to the element at ``key`` (negative counts from the end).

        Raises:
            IndexError: the index is out of range.
        """

    @overload
    def __setitem__(self, key: slice, value: Iterable[_Storable]) -> None:
        """Replace the elements in the slice; the elements after it go stale if the count
        changes."""

    @overload
    def __setitem__(self, key: SupportsIndex, value: _Storable) -> None:  # type: ignore[override]
        """Replace the element at ``key``, keeping its layout; references to it go stale.

        Raises:
            IndexError: the index is out of range.
            TypeError: the value has no TOML form, or is not a table in an array of tables.
        """

    def __delitem__(self, key: SupportsIndex | slice) -> None:  # type: ignore[override]
        """Remove elements with their own comment lines; the elements after them go stale.

        Raises:
            IndexError: the index is out of range.
        """

    def __iter__(self) -> Iterator[Item]:
        """Iterate over references to the elements."""

    def pop(self, index: SupportsIndex | None = None, /) -> Any:  # type: ignore[override]
        """Remove an element (the last by default) and return its plain value.

        References to the elements from it on go stale.

        Raises:
            IndexError: the array is empty or the index is out of range.
        """

    def __add__(self, other: list[Any] | ListItem) -> ListItem:
        """Return a new array: these elements, then ``other``'s, in a document of its own."""

    def __radd__(self, other: list[Any]) -> ListItem:
        """Return a new array: ``other``'s elements, then these, in a document of its own."""

    def __mul__(self, other: SupportsIndex) -> ListItem:
        """Return a new array of these elements repeated, in a document of its own."""

    def __rmul__(self, other: SupportsIndex) -> ListItem:
        """Return a new array of these elements repeated, in a document of its own."""

    def __iadd__(self, other: Iterable[_Storable]) -> Self:
        """Add every value at the end, as ``extend`` does."""

    def __imul__(self, other: SupportsIndex) -> Self:
        """Repeat the elements in place (0 or less empties the array)."""

    @deprecated("an array has no keys(): only a DictItem has")
    def keys(self) -> KeysView:
        """Not on an array: raises AttributeError."""

    @deprecated("an array has no values(): only a DictItem has")
    def values(self) -> ValuesView:
        """Not on an array: raises AttributeError."""

    @deprecated("an array has no items(): only a DictItem has")
    def items(self) -> ItemsView:
        """Not on an array: raises AttributeError."""

    @deprecated("an array has no get(): only a DictItem has")
    def get(self, key: str, default: object = None, /) -> Any:
        """Not on an array: raises AttributeError."""

    @deprecated("an array has no popitem(): only a DictItem has")
    def popitem(self) -> tuple[str, Any]:
        """Not on an array: raises AttributeError."""

    @deprecated("an array has no setdefault(): only a DictItem has")
    def setdefault(self, key: str, default: _Storable | None = None, /) -> Item:
        """Not on an array: raises AttributeError."""

    @deprecated("an array has no update(): only a DictItem has; for arrays, extend()")
    def update(self, other: _Source | None = None, /, **kwargs: _Storable) -> None:
        """Not on an array: raises AttributeError."""

    @property
    @deprecated("an array has no implicit flag: only a DictItem has")
    def implicit(self) -> bool:
        """Not on an array: raises AttributeError."""

    @implicit.setter
    @deprecated("an array has no implicit flag: only a DictItem has")
    def implicit(self, value: bool) -> None: ...

@final
class ScalarItem(Item):
    """A scalar TOML value (string, integer, float, boolean, datetime, date, or time)."""

    @staticmethod
    def parse(text: str) -> ScalarItem:
        """Parse a scalar from TOML text, preserving its representation (``0xFF`` stays hex).

        Raises:
            ValueError: the text is not TOML, or not a scalar.
        """

    @property
    def value(self) -> _Scalar:
        """The value as a native Python object: str, int, float, bool, datetime, date or time."""

    def __hash__(self) -> int:  # type: ignore[override]
        """Return the hash of the value."""

    @deprecated("a scalar has no keys(): only a DictItem has")
    def keys(self) -> KeysView:
        """Not on a scalar: raises AttributeError."""

    @deprecated("a scalar has no values(): only a DictItem has")
    def values(self) -> ValuesView:
        """Not on a scalar: raises AttributeError."""

    @deprecated("a scalar has no items(): only a DictItem has")
    def items(self) -> ItemsView:
        """Not on a scalar: raises AttributeError."""

    @deprecated("a scalar has no get(): only a DictItem has")
    def get(self, key: str, default: object = None, /) -> Any:
        """Not on a scalar: raises AttributeError."""

    @deprecated("a scalar has no pop(): only a DictItem or ListItem has")
    def pop(self, key: str | SupportsIndex = -1, default: object = None, /) -> Any:
        """Not on a scalar: raises AttributeError."""

    @deprecated("a scalar has no popitem(): only a DictItem has")
    def popitem(self) -> tuple[str, Any]:
        """Not on a scalar: raises AttributeError."""

    @deprecated("a scalar has no setdefault(): only a DictItem has")
    def setdefault(self, key: str, default: _Storable | None = None, /) -> Item:
        """Not on a scalar: raises AttributeError."""

    @deprecated("a scalar has no update(): only a DictItem has")
    def update(self, other: _Source | None = None, /, **kwargs: _Storable) -> None:
        """Not on a scalar: raises AttributeError."""

    @property
    @deprecated("a scalar has no implicit flag: only a DictItem has")
    def implicit(self) -> bool:
        """Not on a scalar: raises AttributeError."""

    @implicit.setter
    @deprecated("a scalar has no implicit flag: only a DictItem has")
    def implicit(self, value: bool) -> None: ...

    @deprecated("a scalar has no append(): only a ListItem has")
    def append(self, value: _Storable, /) -> None:
        """Not on a scalar: raises AttributeError."""

    @deprecated("a scalar has no insert(): only a ListItem has")
    def insert(self, index: SupportsIndex, value: _Storable, /) -> None:
        """Not on a scalar: raises AttributeError."""

    @deprecated("a scalar has no extend(): only a ListItem has")
    def extend(self, values: Iterable[_Storable], /) -> None:
        """Not on a scalar: raises AttributeError."""

    @deprecated("a scalar has no remove(): only a ListItem has")
    def remove(self, value: object, /) -> None:
        """Not on a scalar: raises AttributeError."""

    @deprecated("a scalar has no count() of elements: only a ListItem has; for a string, .value.count()")
    def count(self, value: object, /) -> int:
        """Not on a scalar: raises AttributeError."""

    @deprecated("a scalar has no index() of elements: only a ListItem has; for a string, .value.index()")
    def index(self, value: object, start: SupportsIndex | None = None, stop: SupportsIndex | None = None, /) -> int:
        """Not on a scalar: raises AttributeError."""

    @deprecated("a scalar has no set_multiline(): only a ListItem has")
    def set_multiline(self, *, indent: int = 4) -> None:
        """Not on a scalar: raises AttributeError."""

@final
class KeysView:
    """A live view of the string keys in a TOML table (or the document root)."""

    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __len__(self) -> int:
        """Return the number of keys."""

    def __iter__(self) -> Iterator[str]:
        """Iterate over the keys, in the table's order."""

    def __reversed__(self) -> Iterator[str]:
        """Iterate over the keys, last first."""

    def __contains__(self, key: object) -> bool:
        """Return whether the table has ``key``."""

    def __eq__(self, other: object) -> bool:
        """Return whether the keys equal the set ``other``."""

    def __sub__(self, other: Iterable[Any]) -> set[str]:
        """Return the keys not in ``other``, as a new set."""

    def __and__(self, other: Iterable[Any]) -> set[str]:
        """Return the keys also in ``other``, as a new set."""

    def __or__(self, other: Iterable[_T]) -> set[str | _T]:
        """Return the keys and the elements of ``other``, as a new set."""

    def __xor__(self, other: Iterable[_T]) -> set[str | _T]:
        """Return what is in exactly one of the keys and ``other``, as a new set."""

@final
class ValuesView:
    """A live view of the values in a TOML table (or the document root)."""

    def __len__(self) -> int:
        """Return the number of values."""

    def __iter__(self) -> Iterator[Item]:
        """Iterate over references to the values, in the table's order."""

    def __reversed__(self) -> Iterator[Item]:
        """Iterate over references to the values, last first."""

    def __contains__(self, value: object) -> bool:
        """Return whether some value equals ``value``."""

@final
class ItemsView:
    """A live view of the (key, value) pairs in a TOML table (or the document root)."""

    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __len__(self) -> int:
        """Return the number of pairs."""

    def __iter__(self) -> Iterator[tuple[str, Item]]:
        """Iterate over (key, reference) pairs, in the table's order."""

    def __reversed__(self) -> Iterator[tuple[str, Item]]:
        """Iterate over (key, reference) pairs, last first."""

    def __contains__(self, item: object) -> bool:
        """Return whether ``item`` is a (key, value) pair of the table."""

    def __eq__(self, other: object) -> bool:
        """Return whether the (key, plain value) pairs equal the set ``other``."""
