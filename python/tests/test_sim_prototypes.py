"""orvel.sim's ctypes prototypes against the simulated driver's list of its
control functions (simdriver/sim_control_list.h, which the build lists in
ORVEL_TEST_SIM_CONTROL_LIST): the same functions, each with the list's result
and argument types. A wrong one would pass or read the wrong bytes, with no
error from ctypes."""
import ctypes
import os
from pathlib import Path
from typing import Any, Dict, Optional, Tuple

import pytest

from orvel import sim

from .support import SOURCE_ROOT

C_TYPES: Dict[str, Optional[type]] = {
    "void": None, "int32_t": ctypes.c_int32, "uint32_t": ctypes.c_uint32,
    "uint64_t": ctypes.c_uint64, "char*": ctypes.c_char_p,
}
LISTING = Path(os.environ.get("ORVEL_TEST_SIM_CONTROL_LIST",
                              SOURCE_ROOT / "build/host/simdriver/sim_control_list.txt"))


def listed() -> Dict[str, Tuple[Any, Tuple[Any, ...]]]:
    """Name: (result, argument types), from lines "name result argument..."."""
    functions = {}
    for line in LISTING.read_text().splitlines():
        name, result, *arguments = line.split()
        functions[name] = (C_TYPES[result], tuple(C_TYPES[a] for a in arguments))
    return functions


LISTED = listed()


def test_the_package_declares_every_listed_function_and_no_other() -> None:
    assert len(LISTED) > 10
    assert sorted(sim._PROTOTYPES) == sorted(LISTED)


@pytest.mark.parametrize("name", sorted(LISTED))
def test_each_prototype_has_the_listed_types(name: str) -> None:
    result, arguments = sim._PROTOTYPES[name]
    assert result is LISTED[name][0], "result"
    assert tuple(arguments) == LISTED[name][1], "arguments"
