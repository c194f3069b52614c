{{ config(materialized='incremental') }}
select
    o.order_id,
    o.customer_id,
    o.status,
    p.amount,
    p.amount * 0.1 as discount,
    cast(row(o.order_id, p.amount) as struct(id bigint, total integer, currency varchar)) as summary
from {{ ref('stg_orders') }} as o
left join {{ ref('stg_payments') }} as p on p.order_id = o.order_id
