#!/usr/bin/python3
"""Writes the stand-in background-removal model of the tests.

Input "pixel_values" float [1, 3, 1024, 1024], output "maske" float
[1, 1, 1024, 1024] = 100 * (0.9 - mean over the channels): raw scores, so
white (mean 1) is background and a saturated colour (mean 1/3) foreground.
usage: freistell_modell.py <out.onnx>
"""
import sys

import onnx
from onnx import TensorProto, helper

eingabe = helper.make_tensor_value_info("pixel_values", TensorProto.FLOAT, [1, 3, 1024, 1024])
ausgabe = helper.make_tensor_value_info("maske", TensorProto.FLOAT, [1, 1, 1024, 1024])
konstanten = [
    helper.make_node("Constant", [], ["neun"], value=helper.make_tensor("neun_w", TensorProto.FLOAT, [], [0.9])),
    helper.make_node("Constant", [], ["hundert"], value=helper.make_tensor("hundert_w", TensorProto.FLOAT, [], [100.0])),
]
knoten = konstanten + [
    helper.make_node("ReduceMean", ["pixel_values"], ["mittel"], axes=[1], keepdims=1),
    helper.make_node("Sub", ["neun", "mittel"], ["abstand"]),
    helper.make_node("Mul", ["abstand", "hundert"], ["maske"]),
]
graph = helper.make_graph(knoten, "freistellen-ersatz", [eingabe], [ausgabe])
modell = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)], producer_name="korvane-test")
modell.ir_version = 8
onnx.checker.check_model(modell)
onnx.save(modell, sys.argv[1])
