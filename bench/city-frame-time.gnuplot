# Frame time against the number of buildings, from imposter-bench --city's CSV.
#   gnuplot -e "csv='imposter-city.csv'; out='docs/city-frame-time.png'" bench/city-frame-time.gnuplot
# Columns: 1 buildings, 6/7 mesh median/p90, 8/9 imposter median/p90,
# 10 the worst imposter frame, 11/12 absent median/p90 (ms).

set terminal pngcairo size 560,380 font "sans,10"
set output out
set datafile separator ","
set key top left Left reverse box opaque samplen 3
set logscale xy
set xlabel "buildings"
set ylabel "frame time, ms (median; bar to 90th percentile)"
set title "800x600, OpenGL (llvmpipe), flight 6000 units in front of the city"
set grid xtics ytics mxtics mytics lc rgb "#dddddd"
set xrange [15:700]
set yrange [0.3:5000]

plot csv skip 1 using 1:6:6:7 with yerrorlines lw 2 pt 7 lc rgb "#c0392b" title "every building as its mesh", \
     csv skip 1 using 1:10 with points pt 2 lc rgb "#7f8c8d" title "worst imposter frame (a capture in it)", \
     csv skip 1 using 1:8:8:9 with yerrorlines lw 2 pt 5 lc rgb "#2471a3" title "imposters, one capture a frame at most", \
     csv skip 1 using 1:11:11:12 with yerrorlines lw 1 pt 4 lc rgb "#27ae60" title "nothing drawn (the limit)"
