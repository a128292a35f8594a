# Frame time against the number of buildings, from imposter-bench --city's CSV.
#   gnuplot -e "csv='imposter-city.csv'; out='docs/city-frame-time.png'" bench/city-frame-time.gnuplot
# Columns: 1 buildings, 2 policy, 7/8 mesh median/p90, 9/10 imposter median/p90,
# 11 the worst imposter frame, 12/13 absent median/p90 (ms). The rows of a city
# come by error, then oldest first, as the benchmark writes them.

set terminal pngcairo size 560,380 font "sans,10"
set output out
set datafile separator ","
set key top left Left reverse box opaque samplen 3
set logscale xy
set xlabel "buildings"
set ylabel "frame time, ms (median; bar to 90th percentile)"
set title "800x600, OpenGL (llvmpipe), flight 7500 units in front of the city"
set grid xtics ytics mxtics mytics lc rgb "#dddddd"
set xrange [15:700]
set yrange [0.3:30000]

plot csv skip 1 every 2::0 using 1:7:7:8 with yerrorlines lw 2 pt 7 lc rgb "#c0392b" title "every building as its mesh", \
     csv skip 1 every 2::0 using 1:11 with points pt 2 lc rgb "#7f8c8d" title "worst imposter frame, pictures by error", \
     csv skip 1 every 2::0 using 1:9:9:10 with yerrorlines lw 2 pt 5 lc rgb "#2471a3" title "imposters, pictures by error, 4 ms a frame", \
     csv skip 1 every 2::1 using 1:9:9:10 with yerrorlines lw 1 pt 6 lc rgb "#8e44ad" title "imposters, fixed refresh, one a frame", \
     csv skip 1 every 2::0 using 1:12:12:13 with yerrorlines lw 1 pt 4 lc rgb "#27ae60" title "nothing drawn (the limit)"
