"""Writes city.qgs, the QGIS Server project of the map tests, next to this script.

Run with the system Python that has PyQGIS:
    QT_QPA_PLATFORM=offscreen /usr/bin/python3 tests/peers/qgis/make_project.py

The project holds a group "points" of the layers towns and places of ./city.gpkg (the
GeoPackage the test fixtures make with ogr2ogr: name text, pop integer, points in EPSG:4326),
under the root layer "city", with both layers published over WMS and WFS. QGIS must see the
layers to write a project it will load again, so a GeoPackage of the same shape is made here in
a scratch folder; the path is stored relative, so the project finds the fixture's own copy.
"""
import os
import shutil
import subprocess
import sys
import tempfile

from qgis.core import QgsApplication, QgsCoordinateReferenceSystem, QgsProject, QgsVectorLayer

POINTS = """{"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"name":"Maipu","pop":5},"geometry":{"type":"Point","coordinates":[-70.75,-33.5]}}]}"""


def main():
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), "city.qgs")
    if len(sys.argv) > 1:
        target = os.path.abspath(sys.argv[1])
    scratch = tempfile.mkdtemp(prefix="city-qgs-")
    try:
        source = os.path.join(scratch, "points.geojson")
        with open(source, "w", encoding="utf-8") as f:
            f.write(POINTS)
        gpkg = os.path.join(scratch, "city.gpkg")
        for i, name in enumerate(("towns", "places")):
            args = ["ogr2ogr", "-f", "GPKG"] + (["-update"] if i else []) + [gpkg, source, "-nln", name]
            subprocess.run(args, check=True, timeout=60)
        written = os.path.join(scratch, "city.qgs")
        build(gpkg, written)
        shutil.copyfile(written, target)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def build(gpkg, out):
    app = QgsApplication([], False)
    app.setPrefixPath("/usr", True)
    app.initQgis()
    project = QgsProject.instance()
    project.setTitle("city")
    project.setCrs(QgsCoordinateReferenceSystem("EPSG:4326"))
    meta = project.metadata()
    meta.setAuthor("Orvane tests")
    project.setMetadata(meta)
    group = project.layerTreeRoot().addGroup("points")
    ids = []
    for name in ("towns", "places"):
        layer = QgsVectorLayer(gpkg + "|layername=" + name, name, "ogr")
        if not layer.isValid():
            sys.exit("layer " + name + " is not valid")
        project.addMapLayer(layer, False)
        group.addLayer(layer)
        ids.append(layer.id())
    project.writeEntry("WMSServiceCapabilities", "/", True)
    project.writeEntry("WMSServiceTitle", "/", "City")
    project.writeEntry("WMSRootName", "/", "city")
    project.writeEntry("WMSCrsList", "/", ["EPSG:4326", "EPSG:3857"])
    project.writeEntry("WMSExtent", "/", ["-72", "-36", "-70", "-32"])
    project.writeEntry("WFSLayers", "/", ids)
    for i in ids:
        project.writeEntry("WFSLayersPrecision", "/" + i, 8)
    ok = project.write(out)
    app.exitQgis()
    if not ok:
        sys.exit("could not write " + out)


if __name__ == "__main__":
    main()
