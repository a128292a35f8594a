# The city's IoU against its meshes over the flight, by policy and picture
# store, from imposter-bench --city's flight CSV.
#   gnuplot -e "csv='imposter-city-flight.csv'; out='docs/city-flight-iou.png'; buildings=400" bench/city-flight-iou.gnuplot
# Columns: 1 buildings, 2 policy, 3 store, 4 ms of flight, 5 IoU. A series
# with no rows (oldest, unless the run named it) is left out.

set terminal pngcairo size 560,380 font "sans,10"
set output out
set datafile separator ","
set key bottom right Left reverse box opaque samplen 2 font ",9"
set xlabel "flight back, ms (away from the city, then sideways from 4000)"
set ylabel "IoU of the imposter frame against the all-mesh frame"
set title sprintf("City of %d buildings flown past at the camera's speed", buildings)
set grid xtics ytics lc rgb "#dddddd"
set xrange [0:8000]
set yrange [0.8:1]

is(policy, store) = $1 == buildings && strcol(2) eq policy && strcol(3) eq store
plot csv skip 1 using (is("error", "atlas") ? $4 : 1/0):5 with linespoints lw 2 pt 7 ps 0.6 lc rgb "#2471a3" title "by error, atlas: first pictures at once, then largest error", \
     csv skip 1 using (is("error", "own") ? $4 : 1/0):5 with linespoints lw 1 pt 4 ps 0.6 lc rgb "#e67e22" title "by error, own render targets", \
     csv skip 1 using (is("oldest", "atlas") ? $4 : 1/0):5 with linespoints lw 2 pt 5 ps 0.6 lc rgb "#c0392b" title "fixed refresh, atlas: 2000 ms, one a frame, oldest first", \
     csv skip 1 using (is("oldest", "own") ? $4 : 1/0):5 with linespoints lw 1 pt 6 ps 0.6 lc rgb "#8e44ad" title "fixed refresh, own render targets"
